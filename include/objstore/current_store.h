#pragma once
/*
 * objstore: the current store.
 *
 * An object file is a named set of objects kept in memory inside a container
 * file (NAME.wfz, found in the working directory or among the containers
 * already loaded). An object has a name (compared exactly), an optional type
 * text and slots (names compared without regard to letter case). A slot holds
 * a kind ('f' number, 'c' text, 'x' list text of line-feed separated
 * elements, 0 not set), an optional text and an optional number; 1e38 is the
 * no-number value. The type text lists the object's parents; a read with the
 * mode "inherit" (any letter case) that finds no value in the object looks in
 * each parent in list order, depth first. A parent already on the path of the
 * search is not searched again, so type lists that lead back to an object end
 * the search (with code 3 when nothing was found).
 *
 * Conventions of every function below:
 *   - Names and texts are zero-terminated. Text outputs are the caller's
 *     buffers: value texts, type texts and lists take 6144 bytes, kinds 2,
 *     names 128. A text longer than its buffer is cut so that it ends with a
 *     terminator inside the buffer; nothing is written past a buffer.
 *   - The result is 1 for success and 0 for failure unless said otherwise;
 *     the reason is left in the process-wide error number (_zq_ld_55()):
 *       0 no error
 *       1 object not found (for reads also: object file not found, no
 *         objects, object without slot catalogue)
 *       3 slot not found, no value found, object without type, end of a walk
 *       4 the object's catalogue entry holds no object
 *       5 slot already present
 *       9 object file not found (create object)
 *      10 object already present (create object still returns 1)
 *      26 object file not found, or no container file holds it
 *      31 slot name missing
 *     Each function sets the error number to 0 first unless said otherwise.
 *   - Object-file names are names, not paths: any bytes but NUL and '/',
 *     and neither "." nor "..". Every function that makes or looks up an
 *     object file treats another name as an object file that is not there
 *     (with the code it gives for a missing object file) and makes nothing.
 *   - Changes live in memory and mark their container file as changed until
 *     l_obj_commit or l_obj_file_commit writes it.
 *   - One caller at a time: the store takes no locks. No exception leaves
 *     these functions.
 */
#include "objstore/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- entries with a fixed result ------------------------------------------
 * They do nothing else and leave the error number as it is, except _zq_ld_3,
 * which sets it to 0. */
OBJSTORE_API int _zq_ld_3(void);                      /* 1 */
OBJSTORE_API int _zq_ld_4(void);                      /* 1 */
OBJSTORE_API int _zq_ld_30(void* a, void* b, void* c); /* 1 */
OBJSTORE_API int _zq_ld_37(void* a);                  /* 1 */
OBJSTORE_API void _zq_ld_39(void* a);
OBJSTORE_API void _zq_ld_48(void* a);
OBJSTORE_API void _zq_ld_56(void* a);
OBJSTORE_API int _zq_ld_46(const char* a, const char* b); /* 1 */
OBJSTORE_API int _zq_ld_47(const char* a, const char* b); /* 1 */
OBJSTORE_API int _zq_ld_58(const char* a, const char* b); /* 1 */
OBJSTORE_API int _zq_ld_59(const char* a, const char* b); /* 1 */
OBJSTORE_API int _zq_ld_51(void* a, void* b, void* c); /* 1 */
OBJSTORE_API int _zq_ld_54(void);                     /* 0 */
/* The error number. */
OBJSTORE_API int _zq_ld_55(void);

/* ---- listings, presence and counts ---------------------------------------- */

/* Object names of `file`, in catalogue order, separated by line feeds, in
 * `list` of `capacity` bytes (terminator included); a listing that does not
 * fit ends with the last whole name that fits. No object catalogue or no
 * objects: code 1, result 0. */
OBJSTORE_API int _zq_ld_5(const char* file, char* list, int capacity);
/* Slot names of the object in slot-name order (case-insensitive), as above.
 * No slot catalogue: code 1; no slots: code 3; result 0 for both. */
OBJSTORE_API int _zq_ld_6(const char* file, const char* object, char* list, int capacity);
/* Appends to `list` (6144 bytes, not emptied first) every ancestor type of the
 * object, each name once: the direct types first, then branch by branch the
 * types of each type. Object file missing: code 26, result 0. Otherwise 1,
 * with code 1 when the object or an ancestor is not an object of the file. */
OBJSTORE_API int _zq_ld_7(const char* file, const char* object, char* list);
/* 1 when the object is present; else code 1 (also for a missing file). */
OBJSTORE_API int _zq_ld_27(const char* file, const char* object);
/* 1 when the slot is present. No slot catalogue: code 1; missing: code 3. */
OBJSTORE_API int l_obj_get_slot(const char* file, const char* object, const char* slot);
/* 1 when the slot has a value: kinds other than 'x' and 'c' always have one,
 * a text slot when its text is not empty (else 0, no code). No slot catalogue:
 * code 1; slot missing: code 3. */
OBJSTORE_API int _zq_ld_42(const char* file, const char* object, const char* slot);
/* The number of slots; no slot catalogue: code 1, result 0. */
OBJSTORE_API int _zq_ld_60(const char* file, const char* object);

/* ---- slot walk -------------------------------------------------------------
 * _zq_ld_28 starts a walk over the object's slots and copies the first name
 * into `name` (128 bytes); _zq_ld_29 copies the next one. The walk position
 * belongs to the object and is shared by every caller. Object file missing:
 * code 26; object missing: code 1; no name delivered (null `name`, no slots,
 * end of the walk, no walk started): code 3. Result 0 for each. */
OBJSTORE_API int _zq_ld_28(const char* file, const char* object, char* name);
OBJSTORE_API int _zq_ld_29(const char* file, const char* object, char* name);

/* ---- object type ------------------------------------------------------------ */

/* Copies the type text into `text` (6144 bytes); an empty type text counts as
 * success. Object file or object missing (or an entry without object):
 * code 1; type absent: code 3. */
OBJSTORE_API int l_obj_get_object_type(const char* file, const char* object, char* text);
/* Appends `text` to the type text with no separator (an absent type text is
 * made empty first). Object catalogue missing: code 26; object missing:
 * code 1; entry without object: code 4. */
OBJSTORE_API int l_obj_add_object_type(const char* file, const char* object, const char* text);
/* The type text becomes `text`; codes as l_obj_add_object_type. */
OBJSTORE_API int l_obj_replace_object_type(const char* file, const char* object, const char* text);

/* ---- value reads -------------------------------------------------------------
 * `text` 6144 bytes, `kind` 2 bytes. The slot name "type" (any case) reads the
 * type text: kind "x" when it is a list, else "c"; the number is not touched.
 *
 * _zq_ld_44, direct read of the object's own slot, by `form`:
 *   0 number: written when the slot has one; 1 when it has one and its kind
 *     is neither 'x' nor 'c'.
 *   1 text: a text slot ('x', 'c') gives its text, 1 when not empty. Another
 *     kind with a text has its number formatted "%4.0f"; the slot becomes
 *     kind 'c' with that text (this does not mark the container), result 1.
 *     No text: empty text, result 0.
 *   2 number and text: number (0 for none); text slots give their text (0
 *     when none or empty); others get an empty text when they have none.
 *   3 all: kind ("" when not set), number as stored (1e38 for none), text
 *     ("" for none); result 1.
 * Missing slot name or slot: code 3; no slot catalogue: code 1. */
OBJSTORE_API int _zq_ld_44(const char* file, const char* object, const char* slot, char* text, char* kind,
                           double* number, int form);
/* _zq_ld_44, then when that fails and `mode` is "inherit", the same read in
 * each parent, depth first. Every failure gives code 3. */
OBJSTORE_API int _zq_ld_45(const char* file, const char* object, const char* slot, char* text, char* kind,
                           double* number, const char* mode, int form);
/* _zq_ld_45 with form 3, 0, 1 and 2. */
OBJSTORE_API int _zq_ld_8(const char* file, const char* object, const char* slot, char* text, char* kind,
                          double* number, const char* mode);
OBJSTORE_API int _zq_ld_9(const char* file, const char* object, const char* slot, double* number,
                          const char* mode);
OBJSTORE_API int _zq_ld_10(const char* file, const char* object, const char* slot, char* text,
                           const char* mode);
OBJSTORE_API int _zq_ld_11(const char* file, const char* object, const char* slot, char* text,
                           double* number, const char* mode);

/* ---- objects and slots ---------------------------------------------------- */

/* Creates an object, with `type` as its type text when not empty. Object
 * catalogue missing: code 9, result 0. Present: code 10, result 1, unchanged. */
OBJSTORE_API int _zq_ld_20(const char* file, const char* object, const char* type);
/* Deletes an object with its slots. Object catalogue missing: code 26,
 * result 0; object missing: code 1, result 1. */
OBJSTORE_API int _zq_ld_25(const char* file, const char* object);
/* Adds a slot (a present slot is left as it is). Null slot name: code 31;
 * "type": gives the object an (empty) type text; no slot catalogue: code 1. */
OBJSTORE_API int _zq_ld_21(const char* file, const char* object, const char* slot);
/* Adds an empty text slot (kind 'c', empty text). Present: code 5, result 0. */
OBJSTORE_API int _zq_ld_43(const char* file, const char* object, const char* slot);
/* Deletes a slot; missing: code 3, result 1. */
OBJSTORE_API int _zq_ld_24(const char* file, const char* object, const char* slot);
/* Clears a slot's value: kind 'c', empty text, number kept; missing: code 3,
 * result 1. */
OBJSTORE_API int _zq_ld_23(const char* file, const char* object, const char* slot);

/* ---- value stores ------------------------------------------------------------
 * The store family makes a missing slot; the replace family needs a present
 * one (missing: code 3, result 0). No slot catalogue: code 1, result 0.
 * The kind of a text is 'c' when it begins with a line feed, else 'x' when it
 * holds a line feed, else 'c'. Appending puts a line feed between an existing
 * text (even an empty one) and the new text. */
/* kind 'f' and the number. */
OBJSTORE_API int _zq_ld_12(const char* file, const char* object, const char* slot, double number);
/* text replaced, kind from the text; "type" appends to the type text. */
OBJSTORE_API int _zq_ld_13(const char* file, const char* object, const char* slot, const char* text);
/* kind 'x', text appended; "type" appends to the type text. */
OBJSTORE_API int _zq_ld_14(const char* file, const char* object, const char* slot, const char* text);
/* kind = first character of `kind`: 'f' stores *number, 'x' appends the
 * text, 'c' replaces it, another kind stores no value. "type" with kind 'x'
 * or 'c' appends to the type text. Result 1 for 'f', 'x' and 'c' and for
 * another kind with an empty text, else 0. */
OBJSTORE_API int _zq_ld_15(const char* file, const char* object, const char* slot, const char* text,
                           const double* number, const char* kind);
/* Replace family: kind 'f' and the number. */
OBJSTORE_API int _zq_ld_16(const char* file, const char* object, const char* slot, double number);
/* Replace family: text replaced, kind from the text; "type" replaces the type. */
OBJSTORE_API int _zq_ld_17(const char* file, const char* object, const char* slot, const char* text);
/* Replace family: kind 'x', text replaced; "type" replaces the type. */
OBJSTORE_API int _zq_ld_18(const char* file, const char* object, const char* slot, const char* text);
/* Replace family: as _zq_ld_15 with 'x' replacing; result 1 exactly for the
 * kinds 'f', 'x' and 'c'. */
OBJSTORE_API int _zq_ld_19(const char* file, const char* object, const char* slot, const char* text,
                           const double* number, const char* kind);

/* ---- object files ------------------------------------------------------------ */

/* Empties the object file, making it (in a new container NAME.wfz of the
 * working directory) when no container holds it; marks it changed; 1. */
OBJSTORE_API int _zq_ld_22(const char* file);
/* Takes the object file out of its container: 1 when it was there, else 0. */
OBJSTORE_API int _zq_ld_26(const char* file);
/* 1 when the object file's catalogue is there (loading its container when
 * needed), else code 26 and 0. The open step of callers. */
OBJSTORE_API int _zq_ld_31(const char* file);
OBJSTORE_API int _zq_ld_32(const char* file);
/* The close step: 1, error number unchanged. */
OBJSTORE_API int _zq_ld_33(const char* file);
OBJSTORE_API int _zq_ld_34(const char* file);
/* 1 with code 0 when a container file holds the object file, else code 26. */
OBJSTORE_API int _zq_ld_57(const char* file);
OBJSTORE_API int l_obj_file_exists(const char* file);
/* Makes `to` hold exactly copies of the objects of `from`. */
OBJSTORE_API void _zq_ld_36(const char* from, const char* to);
/* Copies one object of `from` into `to` as `newObject`, merging into a present
 * target (its other slots stay). The error number is not reset first. */
OBJSTORE_API int _zq_ld_38(const char* from, const char* object, const char* to, const char* newObject);

/* ---- commit and reload ---------------------------------------------------------
 * A commit writes a whole container file safely (temporary file, flushed,
 * renamed over the old one, directory flushed). A write that fails leaves
 * the old file whole, or the new one when only the directory flush failed
 * (it may then not survive a power loss); either way the failure is reported
 * through m_printf, the container stays marked as changed so that the next
 * commit writes it again, and the commit returns 0. */
/* Writes the container of `file` when it is marked changed; 0 when it is
 * not, when there is none, or when writing failed. Error number untouched. */
OBJSTORE_API int l_obj_file_commit(const char* file);
/* Writes every changed container and raises its read counter. 0 when there
 * is nothing loaded or when any write failed (the others are still written).
 * `flag` has no effect. */
OBJSTORE_API int l_obj_commit(int flag);
/* Reads the container of `file` again, dropping changes not committed; this
 * also brings back `file` after _zq_ld_26 took it out of the working
 * directory's `file`.wfz. 0 when there is no container or it cannot be read
 * (memory is then left as it was). */
OBJSTORE_API int l_obj_file_reload(const char* file);
/* Reads every container file of the working directory again (deleted object
 * files come back as with l_obj_file_reload). 0 when the directory holds
 * none. */
OBJSTORE_API int l_obj_reload(void);

/* Loading text object files: see objstore/object_text.h. */

#ifdef __cplusplus
}
#endif
