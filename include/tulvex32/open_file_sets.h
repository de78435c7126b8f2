#pragma once
/*
 * The open-file-set manager: one descriptor per open legacy file set.
 *
 * The legacy store registers two callbacks and its recursive mutex with
 * OFSInitialize. OFSGetFile hands out the descriptor of a file set, opening
 * (or creating) the set through the open callback the first time a path is
 * asked for; OFSCloseAllFiles closes every open set through the close
 * callback. Descriptors are kept by path, compared exactly.
 *
 * Before the open callback runs, the descriptor's `for_update` is 0 when the
 * path is marked read only (OFSAddReadOnly), else 1. The manager holds the
 * registered mutex while it looks up, opens or closes a descriptor, so the
 * callbacks run under it (the mutex is recursive: the callbacks take it
 * again).
 *
 * obj_file_set is the descriptor the manager allocates (zero-filled) and the
 * legacy store fills; its fields are in the order and of the widths the
 * legacy store's request block uses.
 */
#include <stdint.h>
#include <stdio.h>

#include "tulvex32/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct obj_file_set {
  uint32_t last_object_number; /* highest object number given out; copy of the control header */
  uint32_t free_count;         /* freed numbers stacked in the control file */
  FILE* control_file;          /* the control file .d05 while the set is open */
  int32_t object_data;         /* engine file number of .d01 */
  int32_t slot_data;           /* engine file number of .d02 */
  int32_t object_index;        /* engine index slot of .d03 over .d01 */
  int32_t slot_index;          /* engine index slot of .d04 over .d02 */
  uint32_t ordered_slots;      /* 1: slots numbered per object (never set here) */
  uint32_t for_update;         /* 1: opened for update; 0: read only */
  char text_path[512];         /* text file of the import and listing commands */
  char path[1024];             /* base path: the member files are path + ".d01" .. ".d05" */
  char alternate_path[512];    /* used instead of path when not empty (never written here) */
  char change_state;           /* 1 engine started; 2 records deleted or rewritten; 3 numbers given out */
  char touched;                /* 1 after a request that may change the set */
  char no_lock;                /* non-zero: the dispatcher takes no mutex (never set here) */
} obj_file_set;

/* Opens (create 0) or creates (create non-zero) the set at `path` into the
 * descriptor; 1 on success, 0 on failure. */
typedef int (*OFSOpenCallback)(const char* path, obj_file_set* descriptor, int create);
/* Closes the set of the descriptor. */
typedef void (*OFSCloseCallback)(obj_file_set* descriptor);

/* Registers the callbacks and the mutex (a std::recursive_mutex*, or null for
 * none). Calling it again replaces them; open descriptors stay. */
TULVEX32_API void OFSInitialize(OFSCloseCallback close_callback, OFSOpenCallback open_callback, void* mutex);

/* Mode 0: the descriptor of the set at `path`, opened through the open
 * callback (create 0) when it is not open yet. Mode 20: a new set: a set open
 * under that path is closed first, then the open callback runs with create 1.
 * Null when the callback fails (the descriptor is then forgotten), for a null
 * or empty path, another mode, or before OFSInitialize. */
TULVEX32_API obj_file_set* OFSGetFile(const char* path, int mode);

/* 1 when a descriptor for `path` is open, else 0. */
TULVEX32_API int OFSIsFileOpen(const char* path);

/* Marks `path` read only for its next open, or clears the mark. A set already
 * open keeps the mode it was opened in. */
TULVEX32_API void OFSAddReadOnly(const char* path);
TULVEX32_API void OFSRemoveReadOnly(const char* path);

/* Calls the close callback for every open set (in path order) and forgets
 * them; read-only marks stay. `flag` is accepted and ignored. */
TULVEX32_API void OFSCloseAllFiles(int flag);

#ifdef __cplusplus
}
#endif
