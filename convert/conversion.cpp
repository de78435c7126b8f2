// Conversion of legacy object files into container files.
#include "convert/conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/container_check.h"
#include "convert/legacy_deletion.h"
#include "convert/legacy_source.h"
#include "legacy/set_scan.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace objstore::convert {
namespace {

// Copies legacy object file sets into container files and deletes the legacy files on request,
// once the container agrees with them. convert_directory passes each listed name through
// convert_one_file to convert_file, which copies the set into memory, stores the container and
// compares it with a scan. The order matters: the scan comes before the legacy store opens the
// set, and deletion comes after the comparison and after the set is closed. The working directory
// is shared state, because the legacy set is found by its bare name from there.
constexpr size_t kPathCapacity = 512;      // paths and messages: 511 characters
constexpr size_t kFileListCapacity = 10240;

std::string status_text(const LegacySource& source) {
  char text[96];
  std::snprintf(text, sizeof text, "status %u, engine status %d", source.last_status(), source.last_engine_status());
  return text;
}

// Doubles the buffer while getcwd reports ERANGE, from 4096 to 8192 and so on. Any other error
// gives an empty string, which callers take as an unknown directory.
std::string working_directory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// From "/srv/p", both "" and "." give "/srv/p", and "lib" gives "/srv/p/lib". Parts such as ".."
// are not resolved, and a relative path comes back unchanged when the working directory is
// unknown.
std::string absolute_directory(const std::string& directory) {
  if (!directory.empty() && directory[0] == '/') return directory;
  std::string here = working_directory();
  if (here.empty()) return directory;
  if (directory.empty() || directory == ".") return here;
  return here + "/" + directory;
}

// A slot as the legacy store delivered it, whatever its name (also ""):
// with its value when it was read without an error, else without kind,
// number and text.
void enter_slot(FTSlotMap& slots, const DeliveredSlot& delivered) {
  auto slot = std::make_unique<FTSlot>(&slots);
  if (delivered.status == 0) {
    slot->SetKind(delivered.kind);
    if (delivered.kind != 'x' && delivered.kind != 'c') slot->SetNumber(delivered.number);
    slot->SetText(delivered.text.c_str(), false);
  }
  // The map owns the slot only after a successful Put; otherwise the unique_ptr still holds it and
  // frees it.
  if (slots.Put(delivered.name.c_str(), slot.get())) slot.release();
}

// Copies the slots of `object`; false, with the problem, when a slot could
// not be read. A slot step that reports an error is not stepped past: the
// walk ends there, so it ends whatever the legacy store does next.
bool copy_slots(LegacySource& source, const std::string& object, FTObject& target, std::string& problem) {
  FTSlotMap* slots = target.GetSlotMap();
  if (slots == nullptr) {
    problem = "out of memory";
    return false;
  }
  DeliveredSlot slot;
  WalkEnd end = source.first_slot(object, slot);
  while (end == WalkEnd::kDelivered) {
    // The slot is entered before its status is checked, so one that could not be read stays in the
    // map by name, without a value.
    enter_slot(*slots, slot);
    if (slot.status != 0) {
      problem = "slot '" + slot.name + "' of object '" + object + "' could not be read (" + status_text(source) + ")";
      return false;
    }
    end = source.next_slot(object, slot);
  }
  if (end == WalkEnd::kFailed) {
    problem = "the slots of object '" + object + "' could not be read (" + status_text(source) + ")";
    return false;
  }
  return true;
}

}  // namespace

// Hands a finished report to the message output as data, never as a format.
void report_problem(const std::string& file, const std::string& problem, const char* outcome) {
  std::string message = "conversion of legacy object file '" + file + "': " + problem + "; " + outcome;
  // Cuts from the end, so an overlong message keeps the file name and the start of the problem.
  if (message.size() > kPathCapacity - 1) message.resize(kPathCapacity - 1);
  m_printf("%s", message.c_str());
}

CopyOutcome copy_legacy_objects(const std::string& name, FTObjectMap& objects) {
  CopyOutcome outcome;
  LegacySource source;
  if (!source.open(name)) {
    outcome.problem = "a member file of the set is missing";
    return outcome;
  }
  DeliveredObject object;
  // An end that is not a failure on this first step means an empty set: the loop is skipped and
  // the copy counts as opened and complete.
  WalkEnd end = source.first_object(object);
  if (end == WalkEnd::kFailed) {
    outcome.problem = "the file set could not be opened or read (" + status_text(source) + ")";
    return outcome;
  }
  outcome.opened = true;
  while (end == WalkEnd::kDelivered) {
    auto made = std::make_unique<FTObject>(&objects);
    if (!made->SetType(object.type.c_str(), false)) {
      outcome.problem = "out of memory";
      return outcome;
    }
    // The raw pointer stays usable after made.release(), since the map then owns the object.
    FTObject* target = made.get();
    if (!objects.Put(object.name.c_str(), target)) {
      outcome.problem = "out of memory";
      return outcome;
    }
    made.release();
    // On a slot error the object stays in the map with the slots read so far, and the outcome is
    // opened but not complete.
    if (!copy_slots(source, object.name, *target, outcome.problem)) return outcome;
    end = source.next_object(object);
  }
  if (end == WalkEnd::kFailed) {
    outcome.problem = "the objects could not all be read (" + status_text(source) + ")";
    return outcome;
  }
  outcome.complete = true;
  return outcome;
}

// A set that could not be opened leaves the container untouched. A set read only in part is still
// put into it, so the caller must check complete before storing.
CopyOutcome copy_into_container(FTZipFile& container, const std::string& name) {
  FTDOFileMap* files = container.GetFileMap();
  if (files == nullptr) return {};
  auto objects = std::make_unique<FTObjectMap>(files);
  CopyOutcome outcome = copy_legacy_objects(name, *objects);
  if (!outcome.opened) return outcome;
  if (!files->Put(name.c_str(), objects.get())) {
    outcome.complete = false;
    outcome.problem = "out of memory";
    return outcome;
  }
  objects.release();
  return outcome;
}

namespace {

// The list must not be empty. Three reasons give the first one followed by "(and 2 more)".
std::string first_of(const std::vector<std::string>& reasons) {
  std::string text = reasons.front();
  if (reasons.size() > 1) text += " (and " + std::to_string(reasons.size() - 1) + " more)";
  return text;
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A set of which an earlier conversion deleted some members: finished when
// what is left agrees with the container.
void finish_deletion(const std::string& base, const std::string& name, const std::string& container_path,
                     FileConversion& result) {
  const legacy::SetScan scan = legacy::scan_file_set(base, {.indexes = false});
  result.objects = scan.objects.size();
  result.slots = scan.slot_count();
  // Only the record problems count for a set with members gone, whereas convert_file takes all
  // problems of its scan.
  result.problems = scan.record_problems;
  if (!result.problems.empty()) {
    report_problem(name, "some of its member files are missing and the others cannot be read whole: " +
                             first_of(result.problems), "the legacy files left are kept");
    return;
  }
  // Slots are compared only while member 2 is present; without it the check stops at objects and
  // their types.
  const ContainerCheck check = check_container(container_path, name, scan, scan.members[2] ? SetLeft::kObjectsAndSlots : SetLeft::kObjectsOnly);
  result.compared = check.read;
  result.differences = check.differences;
  if (!check.differences.empty()) {
    report_problem(name, "some of its member files are missing and its container does not hold what is left: " +
                             first_of(check.differences), "the legacy files left are kept");
    return;
  }
  std::string problem;
  if (!delete_legacy_files(base, problem)) {
    report_problem(name, problem, "the other legacy files are kept");
    return;
  }
  result.legacy_deleted = true;
  result.deletion_finished = true;
  report_problem(name, "an earlier conversion had deleted some of its member files and its container holds the rest",
                 "the deletion was finished");
}

}  // namespace

FileConversion convert_file(const std::string& container_path, LegacyFiles legacy_files) {
  FileConversion result;
  ftConvertInitialize();
  char directory[kPathCapacity], object_file[kPathCapacity], file[kPathCapacity];
  FTFilePathParser parser(container_path.c_str());
  parser.FTParse();
  parser.FTDirectory(directory, sizeof directory);
  parser.FTDOFile(object_file, sizeof object_file);
  parser.FTFile(file, sizeof file);

  // The container is made from the whole path, so that its directory is the
  // absolute directory of the converted file however the path was written.
  auto container = std::make_unique<FTZipFile>(container_path.c_str());
  container->SetDOFile(object_file);
  container->CreateRootMap();
  if (container->GetFileMap() == nullptr) {
    result.failure = "no container could be made";
    return result;
  }
  if (object_file[0] == '\0') {
    result.failure = "the path names no object file";
    report_problem(container_path, result.failure, "nothing was converted");
    ftConvertUnInitialize();
    return result;
  }

  std::string target_directory = container->GetDirectory();
  // The copy below looks the set up by its bare name, so the working directory must be the set's
  // directory first.
  if (dir_change_dir(target_directory.c_str()) != 0) {
    result.failure = "its directory " + target_directory + " cannot be entered";
    report_problem(object_file, result.failure, "nothing was converted");
    ftConvertUnInitialize();
    return result;
  }
  const std::string base = target_directory + "/" + object_file;
  const std::string stored_path = container->GetPath();

  // The set as its data files hold it, read before the legacy store opens
  // it (an open may upgrade or recover it in place).
  legacy::SetScan scan;
  // With kKeep nothing is scanned, so the counts and problems in the result stay empty.
  if (legacy_files != LegacyFiles::kKeep) {
    scan = legacy::scan_file_set(base);
    bool partial = false;
    for (int n = 1; n <= 5; ++n) partial = partial || !scan.members[n];
    // A set with, say, members 1 and 2 left and 3 to 5 gone is finished only if its container file
    // exists. Returning before the copy keeps that container from being replaced by what remains
    // of the set.
    if (legacy_files == LegacyFiles::kDelete && scan.any_member && partial && file_exists(stored_path)) {
      finish_deletion(base, object_file, stored_path, result);
      ftConvertUnInitialize();
      return result;
    }
    result.objects = scan.objects.size();
    result.slots = scan.slot_count();
    result.problems = scan.problems();
  }

  CopyOutcome outcome = copy_into_container(*container, object_file);
  // Adds what the scan found to the copy's own reason, so that the report also names the damage in
  // the data files.
  if (!outcome.complete && !result.problems.empty()) outcome.problem += "; " + first_of(result.problems);
  if (!outcome.opened) {
    result.failure = outcome.problem;
    report_problem(object_file, outcome.problem, "no container was written");
  } else if (!outcome.complete) {
    result.failure = outcome.problem;
    report_problem(object_file, outcome.problem, "no container was written and the legacy files are kept");
  } else if (!container->Store(true, true)) {
    result.failure = "its container file " + stored_path + " could not be written";
    report_problem(object_file, result.failure, "the legacy files are kept");
  } else {
    result.container_written = true;
    // A container of this path already loaded would now differ from the
    // file just written: read it again.
    if (const FTZipFileList* loaded = ftGetZipFileList(container->GetDirectory())) {
      for (const auto& entry : *loaded) {
        if (entry.second != nullptr && std::strcmp(entry.second->GetPath(), container->GetPath()) == 0) {
          entry.second->Read(true);
        }
      }
    }
    // The container is read anew from its path, so the check covers what reached the disk and not
    // the catalogue in memory.
    if (legacy_files != LegacyFiles::kKeep) {
      const ContainerCheck check = check_container(stored_path, object_file, scan);
      result.compared = check.read;
      result.differences = check.differences;
    }
  }
  dir_change_dir(target_directory.c_str());
  // The set is closed before its files go.
  ftConvertUnInitialize();
  // From here on the container is written and deletion was asked for. Problems of the scan block
  // it even when the copy was complete, and so does one difference: a slot holding 1e38 is enough
  // to keep the legacy files.
  if (legacy_files != LegacyFiles::kDelete || !result.container_written) return result;
  if (!result.problems.empty()) {
    report_problem(object_file, first_of(result.problems), "the legacy files are kept");
  } else if (!result.differences.empty()) {
    report_problem(object_file, "its container differs from the legacy set: " + first_of(result.differences),
                   "the legacy files are kept");
  } else {
    std::string problem;
    result.legacy_deleted = delete_legacy_files(base, problem);
    if (!result.legacy_deleted) report_problem(object_file, problem, "the other legacy files are kept");
  }
  return result;
}

// True says only that the container was written; the legacy files may still be there after a
// delete was asked for.
bool convert_one_file(const std::string& container_path, bool delete_legacy) {
  return convert_file(container_path, delete_legacy ? LegacyFiles::kDelete : LegacyFiles::kKeep).container_written;
}

namespace {

// Writes the marker of a converted project: a temporary file renamed into
// place, so that the marker is whole or absent.
bool write_project_marker(const std::string& directory) {
  std::string path = directory + "/" + kProjectMarkerName;
  std::string temporary = path + ".tmp";
  std::FILE* stream = ftFopen(temporary.c_str(), "wb");
  if (stream == nullptr) return false;
  size_t length = std::strlen(kProjectMarkerText);
  bool written = std::fwrite(kProjectMarkerText, 1, length, stream) == length;
  // The call stands left of && in each of these lines, so the stream is still flushed, synced and
  // closed after an earlier failure. With the operands swapped, a failed write would leave it
  // open.
  written = std::fflush(stream) == 0 && written;
  // The data is forced to disk before the rename, so the final name does not appear ahead of its
  // content.
  written = fsync(fileno(stream)) == 0 && written;
  written = ftFclose(stream) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    ftRemove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

void convert_directory(const std::string& directory, DirectoryKind kind) {
  std::string remembered = working_directory();
  bool project = kind == DirectoryKind::kProject;
  std::string absolute = absolute_directory(directory);
  if (remembered.empty()) {
    // Without a known directory to return to, a library run gives up before touching anything,
    // while a project run falls back to the project directory.
    if (!project) return;
    remembered = absolute;
  }
  std::vector<char> list(kFileListCapacity, '\0');
  // An empty list and a failed listing both end here, so such a project directory gets no marker.
  if (dir_get_dir_filecategorylist_s(absolute.c_str(), list.data(), "d0", list.size()) <= 0) {
    dir_change_dir(remembered.c_str());
    return;
  }
  if (project) ftRelease();
  dir_change_dir(absolute.c_str());
  bool all_converted = true;
  std::vector<char> name(kFileListCapacity, '\0');
  for (;;) {
    list_pop_first(list.data(), name.data(), name.size());
    // An empty name means the list is used up. The name buffer is as large as the list, so a list
    // of one long name fits.
    if (name[0] == '\0') break;
    std::string container_path = absolute + "/" + name.data() + ".wfz";
    // "/srv/p" and "abc" give "/srv/p/abc.wfz", 14 characters. A path of 511 still fits a 512-byte
    // buffer with its NUL; a longer one is skipped, which also keeps a project from being marked.
    if (container_path.size() > kPathCapacity - 1) {
      report_problem(name.data(), "its container path is longer than 511 characters", "it was not converted");
      all_converted = false;
      continue;
    }
    // A failure does not stop the loop, so the remaining files are still converted; it only
    // withholds the project marker.
    if (!convert_one_file(container_path, !project)) all_converted = false;
  }
  if (project) {
    if (!all_converted) {
      report_problem(absolute, "not every legacy object file of the directory could be converted",
             "the directory is not marked as converted");
    } else if (!write_project_marker(absolute)) {
      report_problem(absolute, std::string("the marker ") + kProjectMarkerName + " could not be written",
             "the directory is not marked as converted");
    }
    ftConvertInitialize();
  }
  // Needed because convert_file leaves the working directory at the directory of the file it
  // converted.
  dir_change_dir(remembered.c_str());
}

}  // namespace objstore::convert
