#include "object_source.h"

#include "container_store.h"
#include "errors.h"
#include "legacy_set.h"

namespace objstore_tool {

std::unique_ptr<ObjectSource> open_object_source(const Location& where) {
  switch (where.kind) {
    case PathKind::container:
      return std::make_unique<ContainerSource>(where);
    case PathKind::legacy_set:
      return std::make_unique<LegacySetSource>(where);
    case PathKind::directory:
      fail_usage(quoted(where.given) + " is a directory; give a container file or a legacy file set (objstore ls "
                 "lists them)");
    case PathKind::missing:
      break;
  }
  if (has_extension(where.given, ".wfz")) fail_usage("no such container file " + quoted(where.given));
  fail_usage("no such container file " + quoted(where.given + ".wfz") + " or legacy file set " + quoted(where.given));
}

}  // namespace objstore_tool
