#pragma once
// One object file as show and get see it, whichever store keeps it. The
// current store's containers (container_store.h) and legacy file sets
// (legacy_set.h) implement it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location.h"

namespace objstore_tool {

struct SlotValue {
  std::string name;
  char kind = 0;                 // 'f' number, 'c' text, 'x' list text, 0 not set
  std::string text;              // empty when none
  std::optional<double> number;  // none for the no-number value
  std::optional<std::string> inherited_from;  // the ancestor that holds the slot, for inherited slots
};

struct ObjectContents {
  std::string name;
  std::optional<std::string> type;  // none: the object has no type text
  std::vector<SlotValue> slots;     // in slot-name order (without regard to letter case)
};

class ObjectSource {
 public:
  virtual ~ObjectSource() = default;

  // "current" or "legacy".
  virtual std::string store_name() const = 0;
  // The object file's name in its store.
  virtual std::string object_file() const = 0;
  // Every object's name, sorted.
  virtual std::vector<std::string> object_names() = 0;
  virtual bool has_object(const std::string& object) = 0;
  // The object with its type and slots; with `inherit`, also every slot it
  // inherits (the value an inheriting read gives, and where it comes from).
  // The object must be present.
  virtual ObjectContents read_object(const std::string& object, bool inherit) = 0;
  // One slot's value; with `inherit`, found in the parents too. None when
  // there is no such slot.
  virtual std::optional<SlotValue> read_slot(const std::string& object, const std::string& slot, bool inherit) = 0;
  // The object file was found damaged (and said so on standard error): what
  // it shows may be less than it holds.
  virtual bool damaged() const { return false; }
};

// The object file a path names: a container file or a legacy file set. Fails with exit code 2
// for a path that names no readable object file. The source may change the
// working directory for as long as it lives.
std::unique_ptr<ObjectSource> open_object_source(const Location& where);

}  // namespace objstore_tool
