#pragma once
/*
 * The legacy store: object files kept as file sets of five member files
 * (base path + ".d01" .. ".d05"), used through the exports below.
 *
 * Conventions:
 *   - `file` is an object-file name: a base path without a member suffix. A
 *     bare name (no directory, no extension) is taken in the working
 *     directory; any other name is used as given. File sets open at their
 *     first request and stay open until l_obj_terminate_old.
 *   - Texts given are NUL-terminated; a null text leaves the request's field
 *     as the previous request left it. Object names are at most 127
 *     characters, slot names, value texts and type texts at most 6143. A
 *     longer object name names no object (status 1; create: 9); a longer slot
 *     name or value is refused (add, replace, create slot: 5; other slot
 *     requests: 3; type texts: 4) and nothing changes.
 *   - Results are 1 (success) or 0; the reason of a 0 is the status,
 *     read with l_obj_get_error_number_old (codes below) and the storage
 *     engine's code of the last call with l_obj_get_error_number2_old.
 *   - Out buffers are the caller's: name and value outs and list outs
 *     without a size hold 6144 bytes; outs with a size are written only
 *     within it, a list that does not fit ending with the last whole name
 *     that fits. Outs are written only on success unless a row says they are
 *     emptied first.
 *   - The store serves one request at a time: each export holds one
 *     process-wide recursive mutex for its whole request, so calls from
 *     several threads are serialised. Shared use of one file set by several
 *     processes needs l_obj_initialize_network_old in each of them.
 *
 * Status codes: 0 success; 1 no such object (lists and matches: none found;
 * first/next object: no further one); 3 no such slot, nothing to return, or
 * deleted object had no slots; 4 writing an object record failed; 5 writing a
 * slot record failed; 8 slot exists; 9 adding an object failed; 10 object
 * exists; 11 unknown command; 12 engine start failed; 17 control file write
 * failed; 18, 19 closing a data file failed; 21..25 member file .d01...d05
 * missing or failing (25 also: control header of an unknown version); 26 no
 * file set; 34 no file set created; 35 reading records failed (also a damaged
 * slot record met by a value read or a slot walk: the walk goes on past it);
 * 35..45 upgrade and index builds; 46, 47 index rebuild at close failed. The
 * text import and listing add 27, 29..33 (text errors), 34, 35 (listing) and
 * 36 (backup of an add failed).
 */
#include "objstore/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up and shut-down --------------------------------------------- */

/* Starts the legacy store for exclusive use of its files; returns 1. Calling
 * it while the store is started does nothing. */
OBJSTORE_API int l_obj_initialize_old(void);
/* Starts it for shared use: several processes may use one file set at once
 * (byte-region locks); returns 1. */
OBJSTORE_API int l_obj_initialize_network_old(void);
/* Closes every open file set (compacting and re-indexing those with deleted
 * or rewritten records) and releases everything start-up made; returns 1. */
OBJSTORE_API int l_obj_terminate_old(void);

/* ---- file sets ------------------------------------------------------------ */

/* Creates an empty file set (replacing the member files of that name); 1, or
 * 0 with status 34 (or the creating status of the manager's open). */
OBJSTORE_API int l_obj_create_old(const char* file);
/* 1 when all five member files exist (the read-only mark is cleared; status
 * 0), else 0 with the status left alone. */
OBJSTORE_API int l_obj_open_old(const char* file);
/* As l_obj_open_old, marking the file read only for its next open. */
OBJSTORE_API int l_obj_open_for_read_old(const char* file);
/* Clear the read-only mark; status 0; return 1. The set itself stays open
 * until shut-down. */
OBJSTORE_API int l_obj_close_old(const char* file);
OBJSTORE_API int l_obj_close_no_update_old(const char* file);
/* 1 when the set is open, else 0. */
OBJSTORE_API int l_obj_is_open_old(const char* file);
/* Text files in the form of objstore/object_text.h; each first closes every
 * open set. Reads the text file (a regular file; 0 when it is missing) into a
 * new set replacing `file` (15). A failing line keeps the lines before it and
 * leaves the report in the text path's root + ".obe": statuses 1 (slot or type
 * line before any object line), 4, 5, 8 (slot twice), 9, 10 (object twice),
 * 26 (text does not open), 27, 29, 31, 32 (syntax), 30, 33. */
OBJSTORE_API int l_obj_read_objects_old(const char* file, const char* text_file);
/* Adds the text file's objects to the set (16; member files must exist: else
 * 0 with status 20 + N). The member files are copied to "__tmp1".."__tmp5"
 * in the working directory first (failing: 36, nothing changed); any later
 * failure copies them back, leaving the set byte for byte as it was. No
 * "__tmp" file is left, unless it could not be copied back. */
OBJSTORE_API int l_obj_add_objects_old(const char* file, const char* text_file);
/* Writes the objects named in the list text `objects` (empty: all, by name)
 * as a listing that the import reads back (17). The set is only read.
 * Statuses: 1 named object missing, 35 record walk failed, 30 listing not
 * written whole (no listing file is left after these three); 34 listing not
 * created, or it would be a member file of the set. */
OBJSTORE_API int l_obj_write_objects_old(const char* file, const char* text_file, const char* objects);

/* ---- file maintenance ------------------------------------------------------
 * Delete, backup and copy work on the member files B.d01 .. B.d05 by the
 * name given (not resolved, not through the open sets, and without closing a
 * set this process has open: use them on sets not in use). A base that is
 * null, empty or 512 characters or longer names nothing and nothing is done.
 * A missing member file is simply not copied or removed; a copy whose source
 * and target are one file (the same set named twice, or a link) leaves it
 * alone; every other copy replaces its target whole, never half-written.
 * Only fix files needs the store started. */

/* Removes B.d01 .. B.d05; failures are ignored. */
OBJSTORE_API void l_obj_delete_old(const char* file);
/* Copies each B.d0N to B.bkN (N 1..5), replacing older backups. */
OBJSTORE_API void l_obj_backup_old(const char* file);
/* Copies from.d0N to to.d0N (N 1..5), overwriting a set at `to`. */
OBJSTORE_API void l_obj_copy_file_old(const char* from, const char* to);
/* Repairs the set (the name resolved as for other requests). First closes
 * every set open in this process (they reopen at their next request), then
 * backs the set up into B.bk1 .. B.bk5, then recovers each data file up to
 * its last whole record (records after a damaged one stay in the backup
 * only), compacts it and builds a fresh index; a data file that cannot be
 * indexed is replaced by its live records in the order of its old index.
 * B.d05 is not changed. 1 on success; 0 with status 26 (the name names no
 * set), 21 or 22 (a data file is missing) or 20 + N (B.d0N could not be
 * backed up), nothing repaired in these cases; 41 (objects), 42 (slots) or
 * 43..45 (index build) when a part could not be repaired, its member files
 * then left as they were. */
OBJSTORE_API int l_obj_fix_files_old(const char* file);

/* ---- objects --------------------------------------------------------------- */

/* Creates an object with a type text (parent list; may be empty or null);
 * statuses 10 (exists), 9. */
OBJSTORE_API int l_obj_create_object_old(const char* file, const char* object, const char* type_text);
/* Deletes an object and its slots; statuses 1, 3 (it had no slots; deleted
 * all the same, result 0), 4, 17. */
OBJSTORE_API int l_obj_delete_object_old(const char* file, const char* object);
/* The names of all objects in file order into `out` (capacity `size`, emptied
 * first); status 1 when there is none. */
OBJSTORE_API int l_obj_get_objects_old(const char* file, char* out, int size);
/* The first (next) object in file order: a new copy of its name in *name,
 * which the caller releases with free; 0 (status 1, *name untouched) at the
 * end. */
OBJSTORE_API int l_obj_get_first_object_old(const char* file, char** name);
OBJSTORE_API int l_obj_get_next_object_old(const char* file, char** name);
/* Every ancestor reachable through the type lists, each once, breadth first,
 * into `out` (6144 bytes); statuses 1, 3 (empty type text). */
OBJSTORE_API int l_obj_get_parents_old(const char* file, const char* object, char* out);
/* Objects among `candidates` (a list text in a buffer of `candidates_size`;
 * empty: all objects) that meet every description ("slot:value", the array
 * ended by an empty text) into `out` (capacity `out_size`, emptied first);
 * status 1 when none matched. */
OBJSTORE_API int l_obj_match_description_old(const char* file, const char* candidates, int candidates_size,
                                             const char* const* descriptions, char* out, int out_size);
OBJSTORE_API int l_obj_match_description_all_old(const char* file, const char* const* descriptions, char* out,
                                                 int out_size);

/* ---- slots and values ------------------------------------------------------ */

/* Create (status 8 when present) and delete (3 when missing) a slot; the slot
 * `type` is the type text and is neither created nor deleted (result 1). */
OBJSTORE_API int l_obj_create_slot_old(const char* file, const char* object, const char* slot);
OBJSTORE_API int l_obj_delete_slot_old(const char* file, const char* object, const char* slot);
/* Add a value of kind kind[0] ('f' number, 'c' text, 'x' list text): a list
 * added to a slot holding text extends it, anything else replaces the value;
 * a slot that is missing is made. On `type` the text is appended to the type
 * list. Statuses 1, 4, 5. */
OBJSTORE_API int l_obj_add_slot_value_old(const char* file, const char* object, const char* slot, const char* text,
                                          const double* number, const char* kind);
OBJSTORE_API int l_obj_add_slot_value_n_old(const char* file, const char* object, const char* slot, double number);
/* A list text not beginning with a line feed replaces the value as kind 'x';
 * any other text is added as kind 'c'. */
OBJSTORE_API int l_obj_add_slot_value_c_old(const char* file, const char* object, const char* slot, const char* text);
OBJSTORE_API int l_obj_add_slot_value_x_old(const char* file, const char* object, const char* slot, const char* text);
/* Replace the value (on `type`: the type text). Statuses 1, 4, 5. */
OBJSTORE_API int l_obj_replace_slot_value_old(const char* file, const char* object, const char* slot, const char* text,
                                              const double* number, const char* kind);
OBJSTORE_API int l_obj_replace_slot_value_n_old(const char* file, const char* object, const char* slot, double number);
/* Kind 'x' for a list text not beginning with a line feed, else 'c'. */
OBJSTORE_API int l_obj_replace_slot_value_c_old(const char* file, const char* object, const char* slot,
                                                const char* text);
OBJSTORE_API int l_obj_replace_slot_value_x_old(const char* file, const char* object, const char* slot,
                                                const char* text);
/* Empties the slot's value (it stays, as an empty text; on `type` the type
 * text is emptied); `value` plays no part. Statuses 1, 3, 4, 5. */
OBJSTORE_API int l_obj_delete_slot_value_old(const char* file, const char* object, const char* slot, const char* value);
/* The first (next) slot name of the object in slot-key order into `slot_out`
 * (6144 bytes); status 3 at the end. The quick forms leave the name in the
 * request block. */
OBJSTORE_API int l_obj_get_first_slot_old(const char* file, const char* object, char* slot_out);
OBJSTORE_API int l_obj_get_next_slot_old(const char* file, const char* object, char* slot_out);
OBJSTORE_API int l_obj_get_first_slot_quick_old(const char* file, const char* object);
OBJSTORE_API int l_obj_get_next_slot_quick_old(const char* file, const char* object);
/* "inherit" in any letter case: value lookups follow the type lists; any
 * other text (or null): they do not. */
OBJSTORE_API void l_obj_set_inheritance_value_old(const char* mode);

/* ---- bound files and cross-file requests ----------------------------------
 * A file can be bound to a list of other object files. The reading requests
 * below try the caller's file first and then, when it fails, each bound file
 * in list order until one succeeds (only the caller's own bound list is
 * used). The status of the last try stays. "The file tried last" is kept
 * process-wide: after a success it names the file that answered. */

/* Binds `file` (the name exactly as written, not resolved) to `bound_list`,
 * a list text of object-file names (line feed between names), replacing an
 * earlier binding; 1, or 0 (nothing changes; the status is left alone) for a
 * null or empty list, before start-up, and for a list longer than 2559
 * characters or holding a name of 512 characters or more. */
OBJSTORE_API int l_obj_bind_file_old(const char* file, const char* bound_list);
/* 1 when the binding was there and is gone, else 0. */
OBJSTORE_API int l_obj_unbind_file_old(const char* file);
/* The bound list of `file`, owned by the library (valid until the file is
 * bound again or unbound, or shut-down), or null. */
OBJSTORE_API const char* l_obj_is_bound_file_old(const char* file);

/* 1 when the object exists in the file or a bound file; status 1 otherwise. */
OBJSTORE_API int l_obj_exists_old(const char* file, const char* object);
/* The object's slot names into `out` (capacity `size`, emptied first, cut
 * after the last whole name that fits); statuses 1, 3 (no slots). */
OBJSTORE_API int l_obj_get_slots_old(const char* file, const char* object, char* out, int size);

/* The slot value getters. `inherit` "inherit" (any letter case) switches
 * inheritance on for this and the following value requests, any other text
 * (or null) off; with it on, a bound file is searched for the object and for
 * every ancestor found in the files searched before. `request_kind`: 0 the
 * number (found for a slot holding no text); 1 the text (found when it is
 * not empty; a number is written with "%4.0f", 7 giving "   7"); 2 text and
 * number (found for a number or a text that is not empty); 3 text, number
 * and kind (found whenever the slot is). Outs: `text` 6144 bytes, `kind` 2
 * (the kind letter and a NUL), `number` a double; a null out is not written.
 * The text out is emptied and the number out zeroed first. 1 when found,
 * else 0 (statuses 1, 3, or a found slot of the wrong kind with status 0). */
OBJSTORE_API int l_obj_get_slot_value_main_old(const char* file, const char* object, const char* slot, char* text,
                                               char* kind, double* number, const char* inherit, int request_kind);
/* The same on `file` alone, with the inheritance mode set last. */
OBJSTORE_API int l_obj_get_slot_value_internal_old(const char* file, const char* object, const char* slot,
                                                   char* text, char* kind, double* number, int request_kind);
/* Main with kind 2, 0, 1 and 3. */
OBJSTORE_API int l_obj_get_slot_value_old(const char* file, const char* object, const char* slot, char* text,
                                          double* number, const char* inherit);
OBJSTORE_API int l_obj_get_slot_value_n_old(const char* file, const char* object, const char* slot, double* number,
                                            const char* inherit);
OBJSTORE_API int l_obj_get_slot_value_c_old(const char* file, const char* object, const char* slot, char* text,
                                            const char* inherit);
OBJSTORE_API int l_obj_get_slot_value_g_old(const char* file, const char* object, const char* slot, char* text,
                                            char* kind, double* number, const char* inherit);

/* Quick pair: the get (inheritance mode as set last) finds a number or a
 * text that is not empty and leaves it, its kind and number in the library;
 * the add adds that value to the named slot (as l_obj_add_slot_value_old:
 * statuses 1, 4, 5). */
OBJSTORE_API int l_obj_get_slot_value_quick_old(const char* file, const char* object, const char* slot);
OBJSTORE_API int l_obj_add_slot_value_quick_old(const char* file, const char* object, const char* slot);
/* Walk an object's slots with their values: call first, then next until the
 * status is 3 (status 1 or 3 at the first call: no slots). The first call
 * tries the file, then its bound files, and takes the slot from the first
 * that answers with status 0; the next calls on the same file and object go
 * on in that file. The slot's name, value, kind and number stay in the
 * library (the `_old` list loaders read them). 1 when the slot holds a
 * number or a text that is not empty, else 0. */
OBJSTORE_API int l_obj_get_first_slot_value_old(const char* file, const char* object);
OBJSTORE_API int l_obj_get_next_slot_value_old(const char* file, const char* object);

/* Copies the slots of `from_object` (found in `from_file` or a bound file)
 * into `to_object` of `to_file`, creating it (empty type text) when missing;
 * values are added, so list slots the target has are extended; the type text
 * is not copied. Switches inheritance off. 1 when done (also for an object
 * without slots), 0 when the source is missing or a step failed: each failure
 * is reported through m_printf as "An error occurred in processing an object
 * file LOBJ44-N" (slot list), "...LOBJ466-N" (reading a slot) or
 * "...LOBJ46-N" (adding it), N the status; slots already copied stay. */
OBJSTORE_API int l_obj_copy_object_old(const char* from_file, const char* from_object, const char* to_file,
                                       const char* to_object);

/* The record a function called by l_obj_send_message_old receives (768
 * bytes): the three names as given, each NUL-terminated and cut to its
 * field. */
typedef struct l_obj_message {
  char file[512];
  char object[128];
  char slot[128];
} l_obj_message;
typedef int (*l_obj_message_function)(l_obj_message* message);
/* Reads the slot as text (with inheritance, across bound files; at most 1023
 * characters are used): its first line names a module, the second a function
 * of it (each at most 511 characters). Loads the module, calls the function
 * with the record (without holding the library's lock) and unloads it.
 * Returns the function's result; 0 when the slot has no value; -1 when the
 * value names no module or function, or they cannot be found. */
OBJSTORE_API int l_obj_send_message_old(const char* file, const char* object, const char* slot);

/* ---- errors ----------------------------------------------------------------- */

/* The status of the last request, and the engine's code of its last call. */
OBJSTORE_API int l_obj_get_error_number_old(void);
OBJSTORE_API int l_obj_get_error_number2_old(void);
/* "VEM - error N." for the last status into `out` (64 bytes suffice);
 * returns out. */
OBJSTORE_API char* l_obj_get_error_text_old(char* out);
/* "VEM - error N." for `code` into `out` (64 bytes suffice); returns out. */
OBJSTORE_API char* obj_err_get_error_text(int code, char* out);

#ifdef __cplusplus
}
#endif
