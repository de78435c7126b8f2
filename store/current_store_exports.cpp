// The exported functions of the current store: each turns its C arguments
// into a call of the store's core (queries, updates, lifecycle).
#include "objstore/current_store.h"

#include "store/catalogue_access.h"
#include "store/error_codes.h"
#include "store/lifecycle.h"
#include "store/queries.h"
#include "store/updates.h"

using namespace objstore::current;

namespace {

// Working space for the outputs a read form does not deliver, and for null
// output pointers.
struct Scratch {
  char text[kValueCapacity];  // left unset: only ever written
  char kind[2] = {};
  double number = 0;
};

// Serves _zq_ld_45 and the reads with a fixed form, _zq_ld_8 to _zq_ld_11. A null output pointer
// is swapped for the matching scratch member, so read_slot can write all three outputs; what lands
// in scratch is lost on return. A null mode goes on as the empty text, which is_inherit_mode does
// not take as a wish for inheritance.
int read(const char* file, const char* object, const char* slot, char* text, char* kind, double* number,
         const char* mode, int form) {
  Scratch scratch;
  ValueOutputs out{text != nullptr ? text : scratch.text, kind != nullptr ? kind : scratch.kind,
                   number != nullptr ? number : &scratch.number};
  return read_slot(file, object, slot, out, mode != nullptr ? mode : "", form) ? 1 : 0;
}

// Runs a call of the core; an exception (only ever out of memory) becomes the
// failure result 0, so none crosses the interface.
template <class Call>
int guard(Call&& call) noexcept {
  try {
    return static_cast<int>(call());
  } catch (...) {
    // No error number is set on this path, so _zq_ld_55 does not tell the caller that an exception
    // was the cause.
    return 0;
  }
}

// The sign has to be tested before the cast: -1 converted directly would become the largest
// size_t. It becomes 0 instead, the capacity at which copy_out writes nothing.
std::size_t capacity_of(int capacity) { return capacity > 0 ? static_cast<std::size_t>(capacity) : 0; }

}  // namespace

extern "C" {

// Resets the process-wide error number, so a failure of earlier work is not taken for one of the
// work that follows.
int _zq_ld_3(void) {
  set_error(kNoError);
  return 1;
}
// From here to _zq_ld_51 the entries ignore their arguments and leave the error number as it was.
// Those that have a result give the constant 1.
int _zq_ld_4(void) { return 1; }
int _zq_ld_30(void*, void*, void*) { return 1; }
int _zq_ld_37(void*) { return 1; }
void _zq_ld_39(void*) {}
void _zq_ld_48(void*) {}
void _zq_ld_56(void*) {}
int _zq_ld_46(const char*, const char*) { return 1; }
int _zq_ld_47(const char*, const char*) { return 1; }
int _zq_ld_58(const char*, const char*) { return 1; }
int _zq_ld_59(const char*, const char*) { return 1; }
int _zq_ld_51(void*, void*, void*) { return 1; }
int _zq_ld_54(void) { return 0; }
// The fixed-signature exports call this right after an operation and return the number as their
// own result, so nothing that sets an error may come between the two calls.
int _zq_ld_55(void) { return error(); }

int _zq_ld_5(const char* file, char* list, int capacity) {
  return guard([&] { return list_object_names(file, list, capacity_of(capacity)) ? 1 : 0; });
}
int _zq_ld_6(const char* file, const char* object, char* list, int capacity) {
  return guard([&] { return list_slot_names(file, object, list, capacity_of(capacity)) ? 1 : 0; });
}
// Unlike the two list reads above, this one takes no capacity. The caller's buffer has to follow
// the agreed size for lists, kValueCapacity, which is 6144 bytes.
int _zq_ld_7(const char* file, const char* object, char* list) {
  return guard([&] { return collect_ancestor_types(file, object, list) ? 1 : 0; });
}
int _zq_ld_27(const char* file, const char* object) { return guard([&] { return object_exists(file, object) ? 1 : 0; }); }
int l_obj_get_slot(const char* file, const char* object, const char* slot) {
  return guard([&] { return slot_exists(file, object, slot) ? 1 : 0; });
}
int _zq_ld_42(const char* file, const char* object, const char* slot) {
  return guard([&] { return slot_has_value(file, object, slot) ? 1 : 0; });
}
// The result is the count itself and not a status, so 0 can stand for an object without slots as
// well as for the failure result of guard.
int _zq_ld_60(const char* file, const char* object) { return guard([&] { return count_slots(file, object); }); }

// The name buffer comes without a size, here and in _zq_ld_29; kNameCapacity fixes it at 128
// bytes.
int _zq_ld_28(const char* file, const char* object, char* name) {
  return guard([&] { return first_slot_name(file, object, name) ? 1 : 0; });
}
int _zq_ld_29(const char* file, const char* object, char* name) {
  return guard([&] { return next_slot_name(file, object, name) ? 1 : 0; });
}

// With a null text the read still runs, into scratch, so a caller can ask for the status alone.
int l_obj_get_object_type(const char* file, const char* object, char* text) {
  Scratch scratch;
  return guard([&] { return read_object_type(file, object, text != nullptr ? text : scratch.text) ? 1 : 0; });
}
// Updates pass on the core's own result as an int, where the yes-or-no reads above are reduced to
// 1 or 0.
int l_obj_add_object_type(const char* file, const char* object, const char* text) {
  return guard([&] { return append_object_type(file, object, text); });
}
int l_obj_replace_object_type(const char* file, const char* object, const char* text) {
  return guard([&] { return replace_object_type(file, object, text); });
}

// There is no mode argument because this goes to read_slot_directly and not to read_slot. That is
// also why the swap of null outputs is repeated here and not left to read().
int _zq_ld_44(const char* file, const char* object, const char* slot, char* text, char* kind, double* number,
              int form) {
  Scratch scratch;
  ValueOutputs out{text != nullptr ? text : scratch.text, kind != nullptr ? kind : scratch.kind,
                   number != nullptr ? number : &scratch.number};
  return guard([&] { return read_slot_directly(file, object, slot, out, form) ? 1 : 0; });
}
// The caller picks the form here. The four reads below fix it to match the outputs in their
// signatures: 3 for text, kind and number, 0 for the number, 1 for the text, and 2 for text and
// number.
int _zq_ld_45(const char* file, const char* object, const char* slot, char* text, char* kind, double* number,
              const char* mode, int form) {
  return guard([&] { return read(file, object, slot, text, kind, number, mode, form); });
}
int _zq_ld_8(const char* file, const char* object, const char* slot, char* text, char* kind, double* number,
             const char* mode) {
  return guard([&] { return read(file, object, slot, text, kind, number, mode, 3); });
}
// Text and kind are passed as null, so read() sends them to scratch and the caller receives the
// number alone.
int _zq_ld_9(const char* file, const char* object, const char* slot, double* number, const char* mode) {
  return guard([&] { return read(file, object, slot, nullptr, nullptr, number, mode, 0); });
}
int _zq_ld_10(const char* file, const char* object, const char* slot, char* text, const char* mode) {
  return guard([&] { return read(file, object, slot, text, nullptr, nullptr, mode, 1); });
}
int _zq_ld_11(const char* file, const char* object, const char* slot, char* text, double* number,
              const char* mode) {
  return guard([&] { return read(file, object, slot, text, nullptr, number, mode, 2); });
}

// An object that is already there still counts as a success, with kObjectPresent (10) as the error
// number. A caller that must know whether the object is new has to look at _zq_ld_55 too.
int _zq_ld_20(const char* file, const char* object, const char* type) { return guard([&] { return create_object(file, object, type); }); }
int _zq_ld_25(const char* file, const char* object) { return guard([&] { return delete_object(file, object); }); }
int _zq_ld_21(const char* file, const char* object, const char* slot) { return guard([&] { return add_slot(file, object, slot); }); }
int _zq_ld_43(const char* file, const char* object, const char* slot) {
  return guard([&] { return add_empty_text_slot(file, object, slot); });
}
int _zq_ld_24(const char* file, const char* object, const char* slot) { return guard([&] { return delete_slot(file, object, slot); }); }
int _zq_ld_23(const char* file, const char* object, const char* slot) {
  return guard([&] { return clear_slot_value(file, object, slot); });
}

// The four exports from here to _zq_ld_15 pass kStore, and _zq_ld_16 to _zq_ld_19 repeat the same
// calls with kReplace. The access value is the one difference within a pair (12 and 16, 13 and 17,
// 14 and 18, 15 and 19), so a change to the arguments of one usually belongs in its partner.
int _zq_ld_12(const char* file, const char* object, const char* slot, double number) {
  return guard([&] { return set_number(SlotAccess::kStore, file, object, slot, number); });
}
int _zq_ld_13(const char* file, const char* object, const char* slot, const char* text) {
  return guard([&] { return set_text(SlotAccess::kStore, file, object, slot, text); });
}
int _zq_ld_14(const char* file, const char* object, const char* slot, const char* text) {
  return guard([&] { return set_list_text(SlotAccess::kStore, file, object, slot, text); });
}
// The number comes by address here, while _zq_ld_12 takes it by value.
int _zq_ld_15(const char* file, const char* object, const char* slot, const char* text, const double* number,
              const char* kind) {
  return guard([&] { return set_value_of_kind(SlotAccess::kStore, file, object, slot, text, number, kind); });
}
int _zq_ld_16(const char* file, const char* object, const char* slot, double number) {
  return guard([&] { return set_number(SlotAccess::kReplace, file, object, slot, number); });
}
int _zq_ld_17(const char* file, const char* object, const char* slot, const char* text) {
  return guard([&] { return set_text(SlotAccess::kReplace, file, object, slot, text); });
}
int _zq_ld_18(const char* file, const char* object, const char* slot, const char* text) {
  return guard([&] { return set_list_text(SlotAccess::kReplace, file, object, slot, text); });
}
int _zq_ld_19(const char* file, const char* object, const char* slot, const char* text, const double* number,
              const char* kind) {
  return guard([&] { return set_value_of_kind(SlotAccess::kReplace, file, object, slot, text, number, kind); });
}

int _zq_ld_22(const char* file) { return guard([&] { return make_empty_object_file(file); }); }
int _zq_ld_26(const char* file) { return guard([&] { return delete_object_file(file); }); }
int _zq_ld_31(const char* file) { return guard([&] { return object_file_has_catalogue(file) ? 1 : 0; }); }
// Runs the same check as _zq_ld_31, so both numbers answer alike for the same file.
int _zq_ld_32(const char* file) { return guard([&] { return object_file_has_catalogue(file) ? 1 : 0; }); }
// This entry and _zq_ld_34 answer 1 without looking at the file or touching the error number.
int _zq_ld_33(const char*) { return 1; }
int _zq_ld_34(const char*) { return 1; }
int _zq_ld_57(const char* file) { return guard([&] { return container_holds_object_file(file) ? 1 : 0; }); }
int l_obj_file_exists(const char* file) { return guard([&] { return container_holds_object_file(file) ? 1 : 0; }); }
// The void signature leaves no way to report, so the outcome of the copy is dropped and an
// exception ends silently in guard. The lambda returns 1 because guard casts the result of its
// call to int, which would not compile for a void call.
void _zq_ld_36(const char* from, const char* to) {
  guard([&] {
    copy_object_file(from, to);
    return 1;
  });
}
int _zq_ld_38(const char* from, const char* object, const char* to, const char* new_object) {
  return guard([&] { return copy_object(from, object, to, new_object); });
}

int l_obj_file_commit(const char* file) { return guard([&] { return commit_object_file(file); }); }
// The argument has no influence: every value leads to the same commit_all call.
int l_obj_commit(int) { return guard([&] { return commit_all(); }); }
int l_obj_file_reload(const char* file) { return guard([&] { return reload_object_file(file); }); }
int l_obj_reload(void) { return guard([&] { return reload_working_directory(); }); }

}  // extern "C"
