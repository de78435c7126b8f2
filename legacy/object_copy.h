#pragma once
// Copying an object's slots into an object of another (or the same) file.
//
// The source is the file where the object is found, the file itself or one
// of its bound files; the target object is created (with an empty type text)
// when it is missing, and each slot value is added to it, so 'x' slots the
// target has already are extended. A slot whose value is empty in the source
// takes a value from the bound files of the source when one of them has one,
// else its own empty value. The type text is no slot and is not copied.
// Inheritance is switched off for the copy and stays off.
//
// Failures are reported through m_printf as one message each, the status of
// the failing request in place of %d:
//   "An error occurred in processing an object file LOBJ44-%d"   slot list
//   "An error occurred in processing an object file LOBJ466-%d"  reading a slot
//   "An error occurred in processing an object file LOBJ46-%d"   adding a slot
// The copy stops at the first failure; slots already added stay.
//
// The caller holds request_mutex().

namespace legacy {

inline constexpr int kCopyBufferSize = 514000;

// True when every slot was copied (also for an object without slots); false
// when the source object is missing or after a report.
bool copy_object(const char* from_file, const char* from_object, const char* to_file, const char* to_object);

}  // namespace legacy
