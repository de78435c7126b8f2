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
//   value      = number                  (kind 'f')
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
// slots in the order of the slot index (by name; slots whose names share the
// key's first 32 characters, which the index holds newest first, by their
// whole names without regard to letter case), or, in a set that numbers its
// slots (ordered_slots 1), by slot number 1 up to the object's slot counter,
// each number by the first slot record bearing it. Deleted records are
// passed over.
//
// Every object line, type and slot is read back before it is written, as
// the import (text/legacy_text_import.h) would read it
// (text/legacy_listing_read_back.h). What the layout above would not bring
// back is written in the first of these that does:
//   escaped  slots: every element between double quotes (the store takes one
//            pair off each), and a list text of one element led by the
//            element "" (the store drops empty elements at the front of a
//            list), so that it comes back as kind 'x'; the list text "a\n"
//            (an empty element last) gives
//              s : "a",
//                                     ""
//            types: each element on a line of its own ("\n" B8 "Type : " e),
//            which appends it as one more element (an empty one too);
//   compact  the same without the blanks: "\n" name ":" value, "\nType:",
//            and continuation lines without their 23 blanks, for a line that
//            the indentation makes longer than the 6143 characters the import
//            reads at once;
//   escaped and compact.
// A listing that read back whole before keeps exactly its bytes.
//
// Read back, a listing gives the same objects, types, slots, texts and kinds
// (numbers as "%f" gives them; a 'c' text holding line feeds comes back as
// 'x'). What no layout brings back is refused with 48 and a message (through
// m_printf) naming the object and the slot: a comment mark "/*" or byte 26
// anywhere, a ':' in a later element, blanks at the ends or a trailing comma
// in a name, a slot named "object" or "type" (any letter case) or "", a slot
// name used twice in an object (letter case aside), an object name listed
// twice, a list text or type whose first element is empty, a number that
// "%f" does not write as one (inf, nan), a kind other than 'f', 'c' and 'x',
// a line too long even compact, more slots than an import numbers (32767),
// and in a set that numbers its slots a slot that the order by number would
// leave out.
//
// Results: 0; the status of opening or closing the set; 1 when a selected
// object is not in the set (or its name is longer than 127 characters); 34
// when the listing file cannot be created or is one of the set's member
// files; 35 when a walk over the objects or the slot values fails (or memory
// runs out); 48 when an object or slot would not read back; 30 when the
// listing could not be written whole. After 1, 35, 48 and 30 no listing file
// is left. The command starts with the descriptor's `touched` byte and
// change state cleared and opens the set read only: it never writes to it.
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// The objects named in request.slot_name (a list text; empty: all objects)
// of the set at `base`, written to the descriptor's text_path.
uint32_t write_listing(obj_request& request, const char* base);

}  // namespace legacy
