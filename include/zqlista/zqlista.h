#pragma once
/*
 * zqlista: the list library.
 *
 * Three kinds of list:
 *   - list texts: zero-terminated character buffers owned and sized by the
 *     caller, whose elements are separated by one line feed. There is no
 *     quoting; an element can hold any byte but NUL and line feed.
 *   - list handles (ZqList2*), made by list2_create: ordered sequences of
 *     text items. A handle holds its own copies of the items.
 *   - slot trees (ZqSlotTree*), made by slottree_create: one value text per
 *     slot name, kept in slot-name order.
 *
 * Slot-name order: names compare without regard to ASCII letter case; letters
 * are lowered before bytes are compared, so '_' (95) sorts before every letter.
 *
 * Every function that writes into a caller's buffer takes that buffer's size
 * in bytes, terminator included, and never writes past it. A null list text is
 * treated as the empty list.
 */
#include <stddef.h>

#if defined(ZQLISTA_BUILDING)
#define ZQLISTA_API __attribute__((visibility("default")))
#else
#define ZQLISTA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- list texts ------------------------------------------------------- */

/* Removes the first element (the text before the first line feed, all of the
 * text when there is none) and that line feed from `list`, in place, and
 * copies the element into `element` (capacity `element_capacity`), cut to fit.
 * An empty list yields an empty element. Returns the element's full length. */
ZQLISTA_API size_t list_pop_first(char* list, char* element, size_t element_capacity);

/* The same at the end of the list: the text after the last line feed. */
ZQLISTA_API size_t list_pop_last(char* list, char* element, size_t element_capacity);

/* Appends a line feed and `element` to `list` (the element alone when the list
 * is empty). When the result would not fit in `list_capacity` bytes the list
 * is left unchanged and 0 is returned; 1 otherwise. */
ZQLISTA_API int list_append(char* list, const char* element, size_t list_capacity);

/* Appends each element of `other`, in order, that `list` does not hold yet
 * (exact comparison). Stops at the first element that does not fit, leaving
 * the list whole; returns 1 when all fitted, else 0. */
ZQLISTA_API int list_append_without_duplicates(char* list, const char* other, size_t list_capacity);

/* Number of elements: 0 for the empty text, else one more than the number of
 * line feeds. */
ZQLISTA_API size_t list_length(const char* list);

/* Nonzero when the text holds a line feed. */
ZQLISTA_API int list_is(const char* text);

/* Nonzero when every element of `a` is an element of `b`, in any order. */
ZQLISTA_API int list_is_sublist(const char* a, const char* b);

/* Length of the first element of `text`, which ends at the first `separator`
 * or at the end of the text. `*rest` is set behind that separator when one
 * ends the element, else to null. */
ZQLISTA_API size_t list_get_first_element_length(const char* text, const char** rest, char separator);

/* Nonzero when `element` is an element of `list` (exact comparison). */
ZQLISTA_API int list_contains(const char* list, const char* element);

/* ---- list handles ----------------------------------------------------- */

typedef struct ZqList2 ZqList2;

ZQLISTA_API ZqList2* list2_create(void);
ZQLISTA_API void list2_delete(ZqList2* list);
/* An independent copy; null for a null list. */
ZQLISTA_API ZqList2* list2_copy(const ZqList2* list);
/* Appends a copy of `item`; nonzero on success. `flags` is ignored. */
ZQLISTA_API int list2_append_to_end(ZqList2* list, const char* item, int flags);
/* Inserts a copy of `item` in slot-name order, after items that compare equal
 * to it; returns its 0-based position, -1 on failure. */
ZQLISTA_API int list2_add_sorted(ZqList2* list, const char* item, int flags);
/* Inserts a copy of `item` at the 0-based `position` (0 to length); nonzero on
 * success. */
ZQLISTA_API int list2_add_item(ZqList2* list, const char* item, int position, int flags);
/* Reverses the order of the items; nonzero on success. */
ZQLISTA_API int list2_reverse(ZqList2* list);
/* The item at the 0-based `index`, null past the end. The text stays owned by
 * the list. `ignored`, when not null, receives 0. */
ZQLISTA_API const char* list2_get_item(const ZqList2* list, int index, int* ignored);
ZQLISTA_API int list2_length(const ZqList2* list);

/* Name/value pairs in two parallel handles. Names compare exactly. Adding a
 * name already present replaces its value; a new name goes in at its
 * slot-name order position, the value at the same position. */
ZQLISTA_API int list2_add_slot_value(ZqList2* names, ZqList2* values, const char* name, const char* value,
                                     int flags);
/* Removes the pair of that name; nonzero when it was there. */
ZQLISTA_API int list2_delete_slot(ZqList2* names, ZqList2* values, const char* name);
/* The value of that name, or null. */
ZQLISTA_API const char* list2_get_slot_value(const ZqList2* names, const ZqList2* values, const char* name,
                                             int* ignored);

/* ---- slot trees ------------------------------------------------------- */

typedef struct ZqSlotTree ZqSlotTree;
#ifdef __cplusplus
class CPairNode;
#else
typedef struct CPairNode CPairNode;
#endif

ZQLISTA_API ZqSlotTree* slottree_create(void);
ZQLISTA_API void slottree_delete(ZqSlotTree* tree);
/* Sets the value of `name` (a null value allowed), replacing a present one;
 * nonzero on success. */
ZQLISTA_API int slottree_add_value(ZqSlotTree* tree, const char* name, const char* value, int flags);
/* Calls `callback(node, context)` for each entry, in slot-name order. */
ZQLISTA_API void slottree_for_each(ZqSlotTree* tree, void (*callback)(CPairNode* node, void* context),
                                   void* context);
/* Number of entries. */
ZQLISTA_API int slottree_size(const ZqSlotTree* tree);

/* Slot-name order: negative, zero or positive as `a` sorts before, with or
 * after `b`. */
ZQLISTA_API int zq_slot_name_compare(const char* a, const char* b);

#ifdef __cplusplus
}

/* One entry of a slot tree, as a callback of slottree_for_each sees it. */
class ZQLISTA_API CPairNode {
 public:
  virtual ~CPairNode();
  /* The slot name. */
  virtual const char* Info() const = 0;
  /* The value text, null when none was given. */
  virtual const char* Value() const = 0;
};
#endif
