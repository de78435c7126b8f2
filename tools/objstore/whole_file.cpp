/*
 * Loads a complete object file into memory, whichever store holds it. The kind of the location
 * picks the path: a container's object file is first chosen by name and then read, while a legacy
 * set is opened and copied out. Locations of other kinds end in a usage failure.
 */
#include "whole_file.h"

#include "container_store.h"
#include "errors.h"
#include "legacy_set.h"

namespace objstore_tool {

namespace {

// An exact name match wins, whatever else the container holds. Without one, a sole object file is
// taken: B.wfz holding only A gives A, but holding A and C it fails and lists both.
std::string container_object_file(const Location& where) {
  ContainerListing listing = read_container_listing(where.file, where.given);
  for (const auto& file : listing.object_files) {
    if (file.name == where.name) return file.name;
  }
  // A container file renamed or copied under another name still holds its
  // object file under the old name.
  if (listing.object_files.size() == 1) return listing.object_files.front().name;
  if (listing.object_files.empty()) fail_usage("container file " + quoted(where.given) + " holds no object file");
  std::string names;
  for (const auto& file : listing.object_files) names += (names.empty() ? "" : ", ") + quoted(file.name);
  fail_usage("container file " + quoted(where.given) + " holds no object file named " + quoted(where.name) +
             "; it holds " + names);
}

}  // namespace

WholeFile read_whole_file(const Location& where) {
  WholeFile whole;
  switch (where.kind) {
    case PathKind::container:
      whole.store = "current";
      whole.object_file = container_object_file(where);
      whole.contents = snapshot_container(where.file, whole.object_file);
      inform("read container file " + objstore_tool::quoted(where.given) + ": object file " + objstore_tool::quoted(whole.object_file) + ", " +
             std::to_string(whole.contents.objects.size()) + " objects");
      return whole;
    case PathKind::legacy_set: {
      whole.store = "legacy";
      whole.object_file = where.name;
      // Declared before the set, so it is destroyed after it; the snapshot is complete before
      // either goes.
      LegacyStore store;
      LegacySet set(where.file, where.given);
      whole.contents = snapshot_legacy_set(set);
      inform("read legacy file set " + objstore_tool::quoted(where.given) + ": " + std::to_string(whole.contents.objects.size()) +
             " objects");
      return whole;
    }
    case PathKind::directory:
      fail_usage(quoted(where.given) + " is a directory; name a container file or a legacy file set");
    case PathKind::missing:
      break;
  }
  fail_usage("no container file or legacy file set " + quoted(where.given));
}

}  // namespace objstore_tool
