#pragma once
// The container and utility library: everything it offers.
#include "tulvex32/open_file_sets.h"
#include "tulvex32/services.h"
#ifdef __cplusplus
#include "tulvex32/catalogue.h"
#include "tulvex32/container.h"
#endif
