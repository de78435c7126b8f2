#pragma once
/*
 * objstore: conversion of legacy object files into container files.
 *
 * A legacy object file N (the file set N.d01 .. N.d05) becomes the container
 * file N.wfz beside it, holding one object file named N with every object of
 * the set, its type text and its slots (kind, text and number as the legacy
 * store delivers them).
 *
 * The conversion never loses data:
 *   - a file set that cannot be opened, or whose objects or slots cannot all
 *     be read without an error, is reported through m_printf (naming the file
 *     and the reason) and no container is written for it;
 *   - legacy files are deleted (library directories, ftConvertOneDOFile with
 *     deleteLegacy 1) only after every object and slot was read and the
 *     container was stored; otherwise they stay and the reason is reported.
 *
 * Each file conversion starts the legacy store and shuts it down again, so
 * these functions are not meant to run beside other users of the legacy
 * store. Directory conversions change the working directory while they run
 * and put it back before they return. None of them returns a result.
 */
#include "objstore/export.h"

#ifdef __cplusplus
class FTZipFile;
extern "C" {
#else
typedef struct FTZipFile FTZipFile; /* a container of the container library */
#endif

/* l_obj_initialize_old(); returns its result (1). */
OBJSTORE_API int ftConvertInitialize(void);
/* l_obj_terminate_old(); returns its result (1). */
OBJSTORE_API int ftConvertUnInitialize(void);

/* Converts the legacy object file named by `containerPath` (DIR/N.wfz: the
 * file set DIR/N.d01 .. DIR/N.d05) into that container file. With
 * `deleteLegacy` 1 the file set is deleted once the container is stored.
 * Leaves the working directory at DIR. Paths are cut at 511 characters. */
OBJSTORE_API void ftConvertOneDOFile(const char* containerPath, int deleteLegacy);

/* Copies the legacy object file `name` (found from the working directory)
 * into `container` as the object file `name`, replacing an object file of
 * that name there. Writes nothing to disk. */
OBJSTORE_API void ftConvertDOFile(FTZipFile* container, const char* name);

/* Converts every legacy object file of `directory` (relative to the working
 * directory or absolute) and deletes each file set whose container was
 * stored. */
OBJSTORE_API void ftConvertLibraryDirectory(const char* directory);

/* Converts every legacy object file of `directory`, keeping the legacy files,
 * and then marks the directory as converted with the file "_$project.wfz".
 * Forgets every loaded container first (ftRelease) and leaves the legacy
 * store initialised. A directory without legacy object files is left alone;
 * one in which a file set could not be converted gets no marker. */
OBJSTORE_API void ftConvertProjectDirectory(const char* directory);

#ifdef __cplusplus
}
#endif
