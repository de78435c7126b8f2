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
 *     deleteLegacy 1) only when a read of both data files in file order, not
 *     depending on the indexes, finds every record whole and consistent and
 *     the indexes reaching exactly the live records, and the container, read
 *     back from disk, holds every object, type and slot of that read with
 *     the same kind, text and number; otherwise they stay and the reason is
 *     reported. A number of exactly 1e38 (the current store's "no number")
 *     cannot be carried: such a set keeps its legacy files;
 *   - the member files are deleted indexes first and the control file last;
 *     a set of which some members are already gone (a conversion killed
 *     while deleting) is finished by the next conversion when what is left
 *     agrees with its container.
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
 * `deleteLegacy` 1 the file set is deleted on the conditions above.
 * Leaves the working directory at DIR. Paths are cut at 511 characters. */
OBJSTORE_API void ftConvertOneDOFile(const char* containerPath, int deleteLegacy);

/* Copies the legacy object file `name` (found from the working directory)
 * into `container` as the object file `name`, replacing an object file of
 * that name there. Writes nothing to disk. */
OBJSTORE_API void ftConvertDOFile(FTZipFile* container, const char* name);

/* Converts every legacy object file of `directory` (relative to the working
 * directory or absolute) and deletes each file set on the conditions above;
 * a set another conversion began to delete is finished when what is left
 * agrees with its container. */
OBJSTORE_API void ftConvertLibraryDirectory(const char* directory);

/* Converts every legacy object file of `directory`, keeping the legacy files,
 * and then marks the directory as converted with the file "_$project.wfz".
 * Forgets every loaded container first (ftRelease) and leaves the legacy
 * store initialised. A directory without legacy object files is left alone;
 * one in which a file set could not be converted gets no marker. */
OBJSTORE_API void ftConvertProjectDirectory(const char* directory);

/* What objstore_convert_file_set does with the legacy files. */
enum {
  OBJSTORE_LEGACY_KEEP = 0,     /* kept; the container is not compared */
  OBJSTORE_LEGACY_COMPARE = 1,  /* kept; the container is read back and compared with the set */
  OBJSTORE_LEGACY_DELETE = 2    /* compared, and deleted when the set and the container agree */
};

/* Size of each text of a report, terminator included. */
#define OBJSTORE_CONVERSION_TEXT_SIZE 8192

typedef struct objstore_conversion_report {
  int container_written;  /* the container file was written */
  int compared;           /* it was read back and compared with the set */
  int legacy_deleted;     /* the legacy files are gone */
  int deletion_finished;  /* an earlier run had begun deleting them; this one finished */
  long long objects;      /* objects and slots the read of the set found */
  long long slots;
  int problems_count;     /* problems of the set, also those the text has no room for */
  int differences_count;  /* differences between container and set */
  char problems[OBJSTORE_CONVERSION_TEXT_SIZE];     /* one a line; "... N more" when not all fit */
  char differences[OBJSTORE_CONVERSION_TEXT_SIZE];  /* likewise */
  char failure[512];      /* why no container was written; "" when one was */
} objstore_conversion_report;

/* ftConvertOneDOFile with a choice of what happens to the legacy files and
 * a report of what was found. Returns 1 when the container was written and
 * (unless OBJSTORE_LEGACY_KEEP) the set and the container agree, else 0. */
OBJSTORE_API int objstore_convert_file_set(const char* containerPath, int legacyFiles,
                                           objstore_conversion_report* report);

/* Results of objstore_salvage_file_set. */
enum {
  OBJSTORE_SALVAGE_WHOLE = 0,      /* every record of the data files was carried under its own name */
  OBJSTORE_SALVAGE_PARTIAL = 1,    /* something could not be read or was carried under another name */
  OBJSTORE_SALVAGE_UNREADABLE = 2  /* no set there, or the container could not be written */
};

typedef struct objstore_salvage_report {
  long long objects;         /* objects written to the container */
  long long slots;           /* slots written, those under stand-in objects included */
  long long unowned_slots;   /* slots whose owner is no readable object */
  long long records_lost;    /* live records that could not be read */
  int problems_count;
  char problems[OBJSTORE_CONVERSION_TEXT_SIZE];  /* one a line */
} objstore_salvage_report;

/* Writes every record that can be read from the data files of the legacy
 * set `base` (in file order, the indexes not used) into the container file
 * `containerPath` as its object file named after the container (its base
 * name without .wfz). Slots whose owner is no readable live object go under
 * an object named "salvaged-owner-N" (N the owner's number); an object or
 * slot whose name is taken already gets " (record at offset X)" added. The
 * legacy files are not changed. */
OBJSTORE_API int objstore_salvage_file_set(const char* base, const char* containerPath,
                                           objstore_salvage_report* report);

#ifdef __cplusplus
}
#endif
