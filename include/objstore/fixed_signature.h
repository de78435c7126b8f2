#pragma once
/*
 * objstore: the fixed-signature family _zq_af3_N of the current store.
 *
 * A second form of the current store's operations (objstore/current_store.h)
 * for callers of other modules, plus list-text utilities.
 *
 * Conventions:
 *   - Most functions make one store call and return the error number it
 *     leaves (_zq_ld_55()): 0 for success, else a code of the current store.
 *   - Further results:
 *       102  the value read is a number (kind 'f')
 *       101  the value read is a single text (kind 'c')
 *       104  the value read is of any other kind ('x', a type text that is a
 *            list, or not set)
 *       107  the trimmed text is empty
 *       112  no element
 *        -1  empty slot name
 *   - Buffers are the caller's: value texts and lists 6144 bytes, names 128.
 *     Texts longer than a buffer or a working size are cut, never
 *     overflowed.
 *   - List texts separate elements by one line feed; element comparisons are
 *     exact. The element loops take elements off the front of the list: a
 *     line feed at the front (or two in a row) gives an empty element of its
 *     own, a line feed at the end gives none.
 *   - Numbers are written with 16 significant digits in the shortest form of
 *     "%.16g" (2.5 gives "2.5", 1 gives "1", 1e38 gives "1e+38"), whatever
 *     the process's locale.
 */
#include "objstore/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result values besides the error numbers of the store. */
enum {
  ZQ_AF3_TEXT_VALUE = 101,
  ZQ_AF3_NUMBER_VALUE = 102,
  ZQ_AF3_OTHER_VALUE = 104,
  ZQ_AF3_EMPTY_TEXT = 107,
  ZQ_AF3_NO_ELEMENT = 112,
  ZQ_AF3_NO_SLOT_NAME = -1
};

/* ---- wrappers returning the error number --------------------------------- */

/* Loads the text file into the emptied object file `file` (see
 * objstore/object_text.h). 0 when the text file was loaded; otherwise the
 * parser's code (8, 26, 27, 29 to 33, 50), or the store's error number when
 * the object file could not be emptied or closed. */
OBJSTORE_API int _zq_af3_1(const char* textPath, const char* file);
/* Open step: 0 when the object file is there, else 26. */
OBJSTORE_API int _zq_af3_2(const char* file);
OBJSTORE_API int _zq_af3_3(const char* file);
/* Close step: no effect; returns the error number left by earlier calls. */
OBJSTORE_API int _zq_af3_4(const char* file);
OBJSTORE_API int _zq_af3_5(const char* file);
/* Slot names of the object, line-feed separated, into `list` (6144 bytes). */
OBJSTORE_API int _zq_af3_6(const char* file, const char* object, char* list);
/* Empties `name` (128 bytes), then starts a slot walk and copies the first
 * slot name into it; _zq_af3_8 copies the next one (3 at the end). */
OBJSTORE_API int _zq_af3_7(const char* file, const char* object, char* name);
OBJSTORE_API int _zq_af3_8(const char* file, const char* object, char* name);
/* Empties the object file, making it when needed. */
OBJSTORE_API int _zq_af3_11(const char* file);
/* Creates an object without type (present already: 10). */
OBJSTORE_API int _zq_af3_12(const char* file, const char* object);
/* Creates an object with `type` as its type text (present already: 10, the
 * type unchanged). */
OBJSTORE_API int _zq_af3_13(const char* file, const char* object, const char* type);
/* Adds a slot. */
OBJSTORE_API int _zq_af3_14(const char* file, const char* object, const char* slot);
/* Deletes a slot (missing: 3). */
OBJSTORE_API int _zq_af3_15(const char* file, const char* object, const char* slot);
/* Deletes an object (missing: 1). */
OBJSTORE_API int _zq_af3_16(const char* file, const char* object);
/* Stores a value of the kind given by the first character of `kind` ('f'
 * stores `number`, 'x' appends `text`, 'c' replaces the text). -1 and no
 * change for a null or empty slot name. */
OBJSTORE_API int _zq_af3_18(const char* file, const char* object, const char* slot, const char* kind,
                            const char* text, double number);
/* Fixed result; returns the error number left by earlier calls. */
OBJSTORE_API int _zq_af3_20(void* a, void* b);

/* ---- value reads ----------------------------------------------------------- */

/* Reads the object's own slot: empties `text` (6144 bytes), sets `number` to
 * 0, then reads kind, number (1e38 when none) and text. A failed read
 * returns its error number (3). Otherwise 102 for kind 'f' or 'F' (with
 * `format` not 0 the number is also written into `text`), 101 for 'c' or
 * 'C', 104 for any other kind. The slot "type" reads the type text. A null
 * `text` or `number` is replaced by working space of the call. */
OBJSTORE_API int _zq_af3_9(const char* file, const char* object, const char* slot, char* text, double* number,
                           int format);
/* The same, looking in the object's parents (lookup mode "inherit"). */
OBJSTORE_API int _zq_af3_10(const char* file, const char* object, const char* slot, char* text,
                            double* number, int format);
/* 1 when the object has the slot (for "type": has a type text), else 0. */
OBJSTORE_API int _zq_af3_19(const char* file, const char* object, const char* slot);
/* 1 when the object is present, else 0. */
OBJSTORE_API int _zq_af3_32(const char* file, const char* object);
/* Number of slots found by a slot walk; 0 when the walk cannot start. */
OBJSTORE_API int _zq_af3_31(const char* file, const char* object);

/* ---- text and list utilities ------------------------------------------------ */

/* Removes white space (blank, tab, line feed, vertical tab, form feed,
 * carriage return) from both ends of `text`, in place. 107 when nothing is
 * left, else 0. */
OBJSTORE_API int _zq_af3_21(char* text);
/* Number of non-empty lines of `text`. */
OBJSTORE_API int _zq_af3_22(const char* text);
/* Does nothing; 0. */
OBJSTORE_API int _zq_af3_23(const char* a, const char* b);
/* Takes the first element off `list` into `element` (6144 bytes; a longer
 * element is cut). A list beginning with a line feed loses it and gives the
 * empty element: 0. Otherwise 112 when the element is empty (the list was
 * empty), else 0. */
OBJSTORE_API int _zq_af3_24(char* list, char* element);
/* Copies the first element of `list` into `element` (6144 bytes) without
 * removing it. A null or empty list: empty element, 112; a list beginning
 * with a line feed: empty element, 0; otherwise 0. */
OBJSTORE_API int _zq_af3_25(const char* list, char* element);
/* Splits off the next token at `separator`: `*token` becomes `*cursor`; the
 * first separator from there is overwritten by a terminator and `*cursor`
 * moves behind it; without one `*cursor` moves to the end of the text.
 * Returns `*token` (null when `cursor` or `*cursor` is null). */
OBJSTORE_API char* _zq_af3_26(char** cursor, char** token, char separator);
/* Removes the first element equal to `element`: the list is rebuilt in
 * place as each element before the match followed by a line feed, then the
 * rest of the list behind the match; when nothing matches, as every element
 * followed by a line feed. Working sizes: the list is read up to 4095
 * characters and each element up to 511 (longer ones are cut, in the
 * comparison and in the rebuilt list). The rebuilt list never grows past
 * the length the list had: a final line feed that would not fit there is
 * left off. Returns `list`. */
OBJSTORE_API char* _zq_af3_27(char* list, const char* element);
/* Removes every element that begins with `prefix` (up to 127 characters; an
 * empty prefix removes all); every kept element is followed by a line feed.
 * Working sizes and the length rule as _zq_af3_27. Returns `list`. */
OBJSTORE_API char* _zq_af3_28(char* list, const char* prefix);
/* 1 when `list` (read up to 399 characters) holds an element equal to
 * `element`, else 0. */
OBJSTORE_API int _zq_af3_33(const char* list, const char* element);

/* ---- slot utilities ---------------------------------------------------------- */

/* Empties `slotName` (128 bytes) and copies into it the name of the
 * object's first slot, in slot order, whose value (numbers written as text;
 * read up to 399 characters) holds `element` as a list element. 0. */
OBJSTORE_API int _zq_af3_29(const char* file, const char* object, const char* element, char* slotName);
/* Removes `element` from the slot's list value as _zq_af3_27 does, and
 * stores the slot again as kind 'x' with the rebuilt text (the whole value
 * and the whole element are used: nothing of the stored value is cut).
 * Returns the error number of the store, or of the read when the slot
 * cannot be read (3; nothing is changed then). */
OBJSTORE_API int _zq_af3_30(const char* file, const char* object, const char* slot, const char* element);

#ifdef __cplusplus
}
#endif
