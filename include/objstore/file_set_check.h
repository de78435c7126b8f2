#pragma once
/*
 * objstore: checking a legacy file set (base path B: B.d01 .. B.d05) against
 * its data files, without changing a byte of it.
 *
 * The check opens the member files read only, with the storage engine's own
 * walks: both data files in file order (every record, live and deleted, and
 * whether its lengths add up), both indexes in key order (every key must
 * lead to a record of its data file) and, for every live record, a search by
 * its own key (it must find that record). It also reads the control file
 * (version, last object number given out) and checks that object numbers are
 * unique and given out, and that every live slot belongs to a live object.
 * Damaged files are outside input: the check reports them and never fails on
 * them. A set of an older version is checked as it is on disk (it is not
 * upgraded).
 *
 * It holds the legacy store's request lock while it runs and works in the
 * store's engine instance when the store is started (otherwise in one of
 * its own). It reads the files on disk: changes that a set open in this
 * process has not written yet are not seen.
 */
#include "objstore/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of objstore_check_file_set. */
enum {
  OBJSTORE_CHECK_SOUND = 0,      /* nothing wrong found */
  OBJSTORE_CHECK_DAMAGED = 1,    /* damage found: see the counts and findings */
  OBJSTORE_CHECK_UNREADABLE = 2  /* no check: no set by that name, a member file that cannot be
                                    opened for reading, or a null report */
};

/* Size of the findings text, terminator included. */
#define OBJSTORE_CHECK_FINDINGS_SIZE 4096

/* Counts of one data file (objects: B.d01 with index B.d03; slots: B.d02
 * with index B.d04). */
typedef struct objstore_check_counts {
  long long records;        /* records in file order, live and deleted */
  long long live;           /* live records */
  long long deleted;        /* records marked deleted */
  long long reachable;      /* live records that a search by their own key finds */
  long long keys;           /* keys met walking the index in key order */
  long long keys_dangling;  /* keys that lead to no record of the data file */
  long long keys_deleted;   /* keys that lead to deleted records (normal until the set is next closed) */
  long long damaged;        /* records whose lengths do not add up */
} objstore_check_counts;

typedef struct objstore_check_report {
  int version;                    /* of the control file; 0 when it cannot be read */
  objstore_check_counts objects;
  objstore_check_counts slots;
  long long orphan_slots;         /* live slots whose owner is no live object */
  long long duplicate_numbers;    /* live objects sharing a number, or numbered above the last given out */
  int first_engine_status;        /* first engine error met (negative), 0 when none */
  int findings_count;             /* findings, also those the text has no room for */
  char findings[OBJSTORE_CHECK_FINDINGS_SIZE]; /* one finding a line, NUL-terminated; ends with
                                                  "... N more" when not all fit */
} objstore_check_report;

/* Checks the set `base` (used as given: a path without member suffix) and
 * fills `report` (all of it; counts of a member file that cannot be walked
 * stay 0). Returns OBJSTORE_CHECK_SOUND, OBJSTORE_CHECK_DAMAGED (a missing
 * member file is damage) or OBJSTORE_CHECK_UNREADABLE (base null, empty or
 * 512 characters or longer, no member file there at all, or one that exists
 * but cannot be opened for reading; findings say which). Writes nothing. */
OBJSTORE_API int objstore_check_file_set(const char* base, objstore_check_report* report);

#ifdef __cplusplus
}
#endif
