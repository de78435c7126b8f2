#pragma once
// An object file of either store read whole into memory (snapshot.h), for
// the commands that look at all of it at once and at two of them side by
// side (diff, graph). Each read is done and released before it returns, so
// two object files of the same name in different directories can be read
// one after the other.
#include <string>

#include "location.h"
#include "snapshot.h"

namespace objstore_tool {

struct WholeFile {
  std::string store;        // "current" or "legacy"
  std::string object_file;  // its name in its store
  FileSnapshot contents;
};

// The object file `where` names: a container file (its object file named
// like it, or else its only one) or a legacy file set. Fails with exit code 2
// for anything else or what cannot be read.
WholeFile read_whole_file(const Location& where);

}  // namespace objstore_tool
