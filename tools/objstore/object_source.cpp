/*
 * Picks the store implementation from the kind locate() found; only a container yields a source,
 * and the other kinds end in a failure call that does not return.
 */
#include "object_source.h"

#include "container_store.h"
#include "errors.h"

namespace objstore_tool {

std::unique_ptr<ObjectSource> open_object_source(const Location& where) {
  switch (where.kind) {
    case PathKind::container:
      return std::make_unique<ContainerSource>(where);
    case PathKind::legacy_set:
      fail_legacy_set(where);
    case PathKind::directory:
      fail_usage(quoted(where.given) + " is a directory; give a container file (objstore ls lists them)");
    case PathKind::missing:
      break;
  }
  // Shows "dir/N" as "dir/N.wfz", the file that was looked for.
  const std::string shown = has_extension(where.given, ".wfz") ? where.given : where.given + ".wfz";
  fail_usage("no such container file " + quoted(shown));
}

}  // namespace objstore_tool
