#pragma once
/* Marks what libobjstore.so exports; everything else in it stays hidden. */
#if defined(OBJSTORE_BUILDING)
#define OBJSTORE_API __attribute__((visibility("default")))
#else
#define OBJSTORE_API
#endif
