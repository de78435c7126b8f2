#pragma once
// Operations on whole objects of the open file set request.file_set: find,
// create, delete, exists, list, first and next, ancestors, and the type text
// operations (the slot `type`). Each returns a legacy::Status; the engine's
// result of the last call is in request.engine_status.
//
// The object record buffer (request.object_record) holds the object found
// last; a successful find leaves the object index cursor on its record,
// which delete and the type rewrites use. Names over 127 characters name no
// object. List results are list texts cut after the last whole name that
// fits their capacity.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "legacy/request_block.h"

namespace legacy {

// 0 found (record in the object buffer), 1 no such key, 2 only deleted records.
uint32_t obj_find_object(obj_request& request, std::string_view name);
// 0, kObjectExists, kObjectAddFailed (also for a name over 127 characters or
// a type text over 6143).
uint32_t obj_create_object(obj_request& request, std::string_view name, std::string_view type_text);
// 0, 1, 3 (no slot records; the object is deleted all the same), 4, 17.
uint32_t obj_delete_object(obj_request& request, std::string_view name);
uint32_t obj_object_exists(obj_request& request, std::string_view name);
// Names of the live objects in file order; 0, or 1 when there is none.
uint32_t obj_list_objects(obj_request& request, char* result, size_t capacity);
// Every ancestor reachable through the type lists, each once, breadth
// first; 0, 1 (object missing), 3 (empty type text).
uint32_t obj_get_ancestors(obj_request& request, std::string_view name, char* result, size_t capacity);
// First and next live object in file order: a malloc'ed copy of its name in
// request.result_text; 0 or 1.
uint32_t obj_first_object(obj_request& request);
uint32_t obj_next_object(obj_request& request);
// Appends the object's type names that `list` lacks; 1 when it is missing.
uint32_t obj_add_types(obj_request& request, std::string_view name, char* list, size_t capacity);

// On the object found last:
// The type text (cut to the capacity) and 'x' for a list, else 'c'; 3 when empty.
uint32_t obj_get_type(obj_request& request, char* out, size_t capacity, char& kind);
// Rewrite the record with the type text extended, replaced or emptied; 0, or
// kObjectWriteFailed (also, with nothing changed, when the new type text
// would exceed 6143 characters).
uint32_t obj_append_type(obj_request& request, std::string_view text);
uint32_t obj_set_type(obj_request& request, std::string_view text);
uint32_t obj_clear_type(obj_request& request);

// Replaces the record at the cursor of key 0 of index `index` over data file
// `data` (the record a find read last) by `record`: adds the new record, then
// marks the old one deleted. 0, or 1 with the engine's result in
// engine_status; a failure leaves the old record live and the new one gone.
uint32_t obj_replace_found_record(obj_request& request, int data, int index, void* record, int length);

}  // namespace legacy
