#pragma once
// Conversion of legacy object files into container files: one file, a
// library directory (legacy files deleted after conversion) or a project
// directory (legacy files kept, the directory marked as converted).
#include <string>

class FTObjectMap;
class FTZipFile;

namespace objstore::convert {

// The content of the marker file of a converted project directory.
inline constexpr const char kProjectMarkerName[] = "_$project.wfz";
inline constexpr const char kProjectMarkerText[] = "<root><convertdo>true</convertdo></root>";

// What copying one legacy object file found.
struct CopyOutcome {
  bool opened = false;    // the file set was there to be read
  bool complete = false;  // every object and slot was read without an error
  std::string problem;    // why not, for the report
};

// Copies every object of the legacy object file `name` (found from the
// working directory) into `objects`, with its type text and slots. Stops at
// the first error of the legacy store; what was read until then stays.
CopyOutcome copy_legacy_objects(const std::string& name, FTObjectMap& objects);

// Copies the legacy object file `name` into `container` as its object file
// `name`, replacing one of that name. Writes nothing to disk.
CopyOutcome copy_into_container(FTZipFile& container, const std::string& name);

// Converts the legacy object file of the container path DIR/N.wfz into that
// container file; deletes the file set when `delete_legacy` is set and the
// conversion was whole. Leaves the working directory at DIR. True when the
// container was stored from a whole copy.
bool convert_one_file(const std::string& container_path, bool delete_legacy);

// Reports through the message output that the legacy object file `file` met
// `problem`, and what followed from it (`outcome`).
void report_problem(const std::string& file, const std::string& problem, const char* outcome);

enum class DirectoryKind { kLibrary, kProject };

// Converts every legacy object file of `directory`; the working directory
// is the same before and after.
void convert_directory(const std::string& directory, DirectoryKind kind);

}  // namespace objstore::convert
