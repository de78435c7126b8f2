#pragma once
// The legacy store's object listing: command 17 writes objects of a file set
// as text in the form the import (text/legacy_text_import.h) reads back.
//
// Listing format: exactly these bytes, nothing before the first object and
// no line end after the last value. With B8 = 8 blanks and SEP = ",\n"
// followed by 23 blanks:
//
//   listing    = { object }
//   object     = "\n\nObject: " name [ type ] { slot }
//   type       = "\n" B8 "Type : " element { SEP element }
//                    (only for a non-empty type text; its line-feed separated
//                    names, written bare)
//   slot       = "\n" B8 slot-name " : " value
//   value      = number                  (kinds other than 'c' and 'x')
//              | text-element { SEP text-element }   (kinds 'c' and 'x')
//   number     = the number as "%f" writes it in the C locale (2.5 gives
//                "2.500000", -1 gives "-1.000000")
//   text-element = '"' element '"'       (when the element reads as a decimal
//                                          number, so it comes back as a text)
//                | element               (any other element, the empty one
//                                          included)
//
// Elements are the pieces of a text between its line feeds. Objects come in
// the order of the object index (by name), or in the order of the selection;
// slots in the order of the slot index (by name), or, in a set that numbers
// its slots (ordered_slots 1), by slot number 1 up to the object's slot
// counter, each number by the first slot record bearing it. Deleted records
// are passed over.
//
// Read back, a listing gives the same objects, types, slots, texts and
// numbers (numbers as "%f" gives them; a 'c' text holding line feeds comes
// back as 'x'), as long as no name or element holds a ':', a comment mark
// or a trailing comma, no element has blanks at its ends or is empty at the
// front of a list, and no slot is named "object".
//
// Results: 0; the status of opening or closing the set; 1 when a selected
// object is not in the set (or its name is longer than 127 characters); 34
// when the listing file cannot be created or is one of the set's member
// files; 35 when a walk over the objects or the slot values fails; 30 when
// the listing could not be written whole. After 1, 35 and 30 no listing file
// is left. The command starts with the descriptor's `touched` byte and
// change state cleared and opens the set read only: it never writes to it.
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// The objects named in request.slot_name (a list text; empty: all objects)
// of the set at `base`, written to the descriptor's text_path.
uint32_t write_listing(obj_request& request, const char* base);

}  // namespace legacy
