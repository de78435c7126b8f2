#pragma once
// Conversion of legacy object files into container files: one file, a
// library directory (legacy files deleted after conversion) or a project
// directory (legacy files kept, the directory marked as converted).
#include <string>
#include <vector>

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

// What becomes of the legacy files of a converted set.
enum class LegacyFiles {
  kKeep,     // kept; the container is not compared
  kCompare,  // kept; the container is read back and compared with the set
  kDelete,   // compared, and deleted when the set and the container agree
};

// What converting one legacy object file did.
struct FileConversion {
  bool container_written = false;
  bool compared = false;           // the container was read back and compared
  bool legacy_deleted = false;     // the legacy files are gone
  bool deletion_finished = false;  // an earlier run had begun the deletion; this one finished it
  std::size_t objects = 0;         // as the index-independent read found them
  std::size_t slots = 0;
  std::vector<std::string> problems;     // of the legacy set (legacy/set_scan.h)
  std::vector<std::string> differences;  // between the container and the set
  std::string failure;                   // why no container was written
  bool verified() const { return compared && problems.empty() && differences.empty(); }
};

// Converts the legacy object file of the container path DIR/N.wfz into that
// container file. The legacy files are deleted (with kDelete) only when the
// read of the set that does not depend on its indexes finds no problem and
// the container, read back from disk, holds every object, type and slot of
// that read; otherwise they stay and the reason goes to m_printf. A set of
// which an earlier run deleted some members is not converted again: when the
// members left agree with its container, the deletion is finished. Leaves
// the working directory at DIR.
FileConversion convert_file(const std::string& container_path, LegacyFiles legacy);

// convert_file with kDelete or kKeep; true when the container was written.
bool convert_one_file(const std::string& container_path, bool delete_legacy);

// Reports through the message output that the legacy object file `file` met
// `problem`, and what followed from it (`outcome`).
void report_problem(const std::string& file, const std::string& problem, const char* outcome);

enum class DirectoryKind { kLibrary, kProject };

// Converts every legacy object file of `directory`; the working directory
// is the same before and after.
void convert_directory(const std::string& directory, DirectoryKind kind);

}  // namespace objstore::convert
