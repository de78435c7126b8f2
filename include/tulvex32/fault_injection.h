#pragma once
/*
 * tulvex32 fault injection: a test seam over the system calls of a durable
 * write (the store of a container file, compiler_copy_file).
 *
 * A hook set here is asked before each of these calls with the call's kind.
 * It returns 0 to let the call run, or an errno value to make the call fail
 * with that errno instead. A close runs in any case (the descriptor is
 * released even when close fails) and then reports the failure. The hook is
 * process-wide and meant for tests; the default, a null hook, lets every call
 * run.
 */
#include "tulvex32/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ft_system_call {
  FT_CALL_WRITE = 0,           /* write() of the temporary file */
  FT_CALL_FSYNC = 1,           /* fsync() of the temporary file */
  FT_CALL_CLOSE = 2,           /* close() of the temporary file */
  FT_CALL_RENAME = 3,          /* rename() of the temporary file over the target */
  FT_CALL_DIRECTORY_FLUSH = 4, /* open() and fsync() of the directory after a rename or a removal */
} ft_system_call;

typedef int (*ft_system_call_hook)(ft_system_call call, void* context);

/* Sets the hook (null: none). */
TULVEX32_API void ft_set_system_call_hook(ft_system_call_hook hook, void* context);

#ifdef __cplusplus
}
#endif
