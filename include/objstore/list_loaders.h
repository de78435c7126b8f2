#pragma once
/*
 * objstore: list loaders.
 *
 * Copy the slots of one current-store object into list handles or a slot
 * tree of the list library (zqlista/zqlista.h), and write such lists back
 * into an object.
 *
 * Conventions of every function below:
 *   - Names are zero-terminated texts. Lists and trees are the list library's
 *     handles; a name list and a value list are kept in step (item i of the
 *     values belongs to name i).
 *   - Slot order is the order of the object's slot catalogue: slot names
 *     without regard to letter case, '_' before letters.
 *   - A new list or tree a function returns is the caller's (list2_delete,
 *     slottree_delete). The name-and-value loaders make both lists at once and
 *     store them through their out arguments: those lists are the caller's
 *     whatever the result, and keep what was loaded up to a failure.
 *   - Failures are reported as one message each through m_printf (at most
 *     511 characters, names taken as data), tagged "LO" and a number:
 *       "Error '<tag>' occurred in processing file '<file>'.\n Tag='<object>',
 *        Name='<slot>', Error='<n>'.\nAdditional Information=''"
 *       "Error '<tag>' occurred in processing a list.\n Item='<item>'\n
 *        Additional Information=''"
 *   - An unloader deletes the object and makes it again with an empty type,
 *     then writes one slot per name; when it fails part way the object keeps
 *     the slots written so far.
 *   - One caller at a time. No exception leaves these functions.
 *
 * The `_old` loaders take the slots from the legacy store's slot walks of
 * `file` instead. Their walks always end: a slot delivered twice in one walk,
 * or (lo_load_list2_all_aux_old) eight error steps in a row, end it as a
 * failure.
 */
#include "objstore/export.h"
#include "zqlista/zqlista.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- current store --------------------------------------------------------- */

/* A new list of the object's slot names in the reverse of slot order; empty
 * for an object without slots. Null when the object does not exist, or: no
 * slot catalogue LO1 (Error 1); a name not appended LO3. A catalogue entry
 * without slot is reported as LO4 (Error 3) and passed over. */
OBJSTORE_API ZqList2* lo_load_list2(const char* file, const char* object);
/* The slot names in slot order. Null as above, with LO101 (no slot
 * catalogue), LO103 (not appended) and LO104 (entry without slot). */
OBJSTORE_API ZqList2* lo_load_list2_sorted(const char* file, const char* object);

/* Makes *names and *values and fills them with the slot names and value texts
 * in slot order (`sorted` non-zero: names inserted in slot-name order, each
 * value at its name's position). The value text of a number slot is its number
 * as compiler_float_to_string writes it (1e+38 when it has none), which also
 * becomes the slot's text; other slots give their text, empty when none.
 * 1 on success; 1 with two empty lists and error number 1 when the object
 * does not exist or has no slot catalogue. 0 on an entry without slot
 * (LO104) or a list failure (LO204, LO205 names; LO206, LO207 values), and
 * when `names` or `values` is null (nothing made). */
OBJSTORE_API int lo_load_list2_all_aux(const char* file, const char* object, ZqList2** names, ZqList2** values,
                                       int sorted);
/* lo_load_list2_all_aux with `sorted` 0 and 1. */
OBJSTORE_API int lo_load_list2_all(const char* file, const char* object, ZqList2** names, ZqList2** values);
OBJSTORE_API int lo_load_list2_all_sorted(const char* file, const char* object, ZqList2** names,
                                          ZqList2** values);
/* Removes from the pair, in place, every name whose value str_no_value
 * reports (empty, or the no-number value), with its value; the rest keep
 * their order. */
OBJSTORE_API void lo_load_list2_trim(ZqList2* names, ZqList2* values);

/* Re-makes the object with one empty slot per name of `names` (null or empty:
 * no slots). 1 on success; 0 when the object cannot be made (LO5) or a slot
 * not added (LO6, Name = the slot), each with the store's error number. */
OBJSTORE_API int lo_unload_list2(const char* file, const char* object, const ZqList2* names);
/* Re-makes the object with one slot per name, its value item i of `values`:
 * an empty value as an empty text, a value convert_todouble reads as a number
 * as that number, any other value as a text ("type" appends to the type
 * text). 0 when the object cannot be made (LO15) or a value not stored
 * (LO16, Name = the slot), with the store's error number; 0 with nothing
 * changed and no report when `values` holds fewer items than `names`. */
OBJSTORE_API int lo_unload_list2_all(const char* file, const char* object, const ZqList2* names,
                                     const ZqList2* values);

/* A new slot tree of the object's slots, each with its text (null for a slot
 * without text; numbers are not written as text). Empty for an object without
 * slot catalogue. Null when the object does not exist, a catalogue entry holds
 * no slot or an add fails. No reports. */
OBJSTORE_API ZqSlotTree* lo_tree_load(const char* file, const char* object);
/* Re-makes the object and stores each node of the tree as a slot: a value
 * that reads as a number as that number, a null or empty value as an empty
 * text, other values as texts; a store that fails is passed over. 1, or 0
 * (no report) when the object cannot be made. */
OBJSTORE_API int lo_tree_unload(const char* file, const char* object, ZqSlotTree* tree);

/* Looks `name` up in the pair. Its value is a list text: when its first
 * element reads as a number (convert_todouble), the number goes to *number and
 * the result is 1, else 0. Whenever the name is found, `last` (304 bytes)
 * receives the value's last element after the first one, cut to 303
 * characters (empty when the value has one element). A name not in the pair:
 * 0, nothing written. `number` and `last` may be null. */
OBJSTORE_API int list2_get_slot_value_n(const ZqList2* names, const ZqList2* values, const char* name,
                                        double* number, char* last);

/* ---- legacy store -------------------------------------------------------------
 * Reports name as their file the file of the last legacy request (the bound
 * file that answered, when one did) and carry the current store's error
 * number. Status 1 or 3 at the first step of a walk: no slots. */

/* Slot names of the legacy object `object` of `file`, appended and then
 * reversed. Null when the object is not in the current store, or: error at
 * the first step LO1; first name not appended LO2; a later name LO3. An error
 * at a later step is reported as LO4 and ends the walk: the names so far are
 * the result. */
OBJSTORE_API ZqList2* lo_load_list2_old(const char* file, const char* object);
/* Slot names in slot-name order (list2_add_sorted). Null as above with
 * LO101, LO102, LO103, and LO104 for an error at a later step. */
OBJSTORE_API ZqList2* lo_load_list2_sorted_old(const char* file, const char* object);
/* Names and values as lo_load_list2_all_aux, from the legacy slot walk with
 * values; the value of a slot whose kind is neither 'x' nor 'c' is its number
 * written by compiler_float_to_string. No test of the current store (reports
 * then name an empty file). 1 at the end of the walk; 0 on an error at the
 * first step (LO201), a list failure (LO202, LO204, LO205 names; LO203,
 * LO206, LO207 values, the item the name or value itself), or a walk that
 * does not end. An error at a later step is passed over without a report. */
OBJSTORE_API int lo_load_list2_all_aux_old(const char* file, const char* object, ZqList2** names,
                                           ZqList2** values, int sorted);
/* A new slot tree of the legacy object's slots with their value texts (number
 * slots give the empty text). Null when the object is not in the current
 * store, on an error step, a walk that does not end or a failed add. */
OBJSTORE_API ZqSlotTree* lo_tree_load_old(const char* file, const char* object);
/* The same as lo_unload_list2. */
OBJSTORE_API int lo_unload_list2_old(const char* file, const char* object, const ZqList2* names);

#ifdef __cplusplus
}
#endif
