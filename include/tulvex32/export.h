#pragma once
// Marks what libtulvex32.so exports; everything else in it stays hidden.
#if defined(TULVEX32_BUILDING)
#define TULVEX32_API __attribute__((visibility("default")))
#else
#define TULVEX32_API
#endif
