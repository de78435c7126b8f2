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
 * file set; 34 no file set created; 35..45 upgrade and index builds; 46, 47
 * index rebuild at close failed. The text import and listing add 27, 29..33
 * (text errors), 34, 35 (listing) and 36 (backup of an add failed).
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
