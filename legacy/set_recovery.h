#pragma once
// Recovery of a file set that was not closed cleanly: its clean-close mark
// (legacy/clean_close_mark.h) is set while no process has it open. Whatever
// moment its writer was killed at, the data files hold every record of every
// request acknowledged before, and at most the records of the one request
// that was cut short; their headers, the indexes and the control header may
// lag behind. Recovery brings all of them back in line with the data files:
//
//   1. the ".new" files of a killed close or recovery are removed;
//   2. each data file's header is recounted from its records, and the file
//      cut after the last whole one (what follows it must be a record whose
//      write was cut short; anything else is damage, which fix files
//      repairs: the set is left unchanged and the open refused);
//   3. what a request cut short leaves is finished or undone: of several live
//      object records with one name the last in file order stays, and of
//      several live slot records with one owner and one name (in any letter
//      case); live slots whose owner is no live object are marked deleted;
//      when the set numbers its slots, an object's slot counter is raised to
//      the highest slot number of its slots;
//   4. both indexes are built anew beside the old ones and renamed over them;
//   5. the control header: the last object number becomes the highest of the
//      header's, of every object record (deleted ones too) and of every slot
//      owner; the stack of freed numbers keeps the entries that are above 0,
//      not above the last number, not in use by a live object and not met
//      before; header and stack are written;
//   6. the member files are flushed and the mark cleared, the last step: a
//      recovery killed at any point leaves the mark set and runs again;
//   7. one message through m_printf names the set and what was done.
#include <cstdint>

#include "legacy/request_block.h"

namespace legacy {

// Recovers the set at `base`, whose member files are not open, with the
// request's engine instance and record buffers (and its file set's
// ordered_slots). 0, or the status the open gives for the member that could
// not be recovered (21 to 25); the reason then goes out through m_printf.
uint32_t obj_recover_file_set(obj_request& request, const char* base);

}  // namespace legacy
