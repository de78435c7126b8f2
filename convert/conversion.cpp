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

#include "convert/legacy_source.h"
#include "objstore/conversion.h"
#include "objstore/legacy_store.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace objstore::convert {
namespace {

// Rebuilds legacy object files, walked through LegacySource, as container files. convert_directory
// lists the files and passes them to convert_one_file, which copies through copy_into_container,
// copy_legacy_objects and copy_slots, and stores the container only after a complete copy.
// CopyOutcome carries the problem back up, and report_problem turns it into a message. The working
// directory is shared state: legacy files are found from it, so it is changed before a copy, and
// convert_directory changes back at the end.
constexpr size_t kPathCapacity = 512;      // paths and messages: 511 characters
constexpr size_t kFileListCapacity = 10240;

std::string status_text(const LegacySource& source) {
  char text[96];
  std::snprintf(text, sizeof text, "status %u, engine status %d", source.last_status(), source.last_engine_status());
  return text;
}

std::string working_directory() {
  std::vector<char> buffer(4096);
  // getcwd reports a buffer that is too small as ERANGE, so the buffer doubles from 4096 until the
  // path fits. Any other error gives an empty string, which callers take as "unknown".
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// With /work as working directory, "lib" gives "/work/lib", while "" and "." give "/work". A
// relative path comes back unchanged when the working directory is unknown.
std::string absolute_directory(const std::string& directory) {
  if (!directory.empty() && directory[0] == '/') return directory;
  std::string here = working_directory();
  if (here.empty()) return directory;
  if (directory.empty() || directory == ".") return here;
  return here + "/" + directory;
}

// A slot as the legacy store delivered it: with its value when it was read
// without an error, else without kind, number and text.
void enter_slot(FTSlotMap& slots, const DeliveredSlot& delivered) {
  if (delivered.name.empty()) return;
  auto slot = std::make_unique<FTSlot>(&slots);
  if (delivered.status == 0) {
    slot->SetKind(delivered.kind);
    // Kinds 'x' and 'c' carry only text; the other kinds get both the number and the text.
    if (delivered.kind != 'x' && delivered.kind != 'c') slot->SetNumber(delivered.number);
    slot->SetText(delivered.text.c_str(), false);
  }
  // The map owns the slot only once Put succeeds; until then the unique_ptr frees it.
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
    // Entered before the status is checked, so a slot that failed to read still appears in the
    // object by name, without a value.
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
  // The cut takes the end of the message, so an overlong problem text costs the outcome first.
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
  WalkEnd end = source.first_object(object);
  // A failure at the very first object counts as not opened; a later one leaves opened true and
  // complete false. A set without objects is both opened and complete.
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
    // The object goes into the map before its slots are copied, so what was read stays there if
    // copy_slots stops early. The raw pointer is still needed after release() gives up ownership.
    FTObject* target = made.get();
    if (!objects.Put(object.name.c_str(), target)) {
      outcome.problem = "out of memory";
      return outcome;
    }
    made.release();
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

CopyOutcome copy_into_container(FTZipFile& container, const std::string& name) {
  FTDOFileMap* files = container.GetFileMap();
  if (files == nullptr) return {};
  auto objects = std::make_unique<FTObjectMap>(files);
  CopyOutcome outcome = copy_legacy_objects(name, *objects);
  // Returning before Put leaves an object file of this name already in the container untouched. A
  // copy that was opened but broke off does replace it.
  if (!outcome.opened) return outcome;
  if (!files->Put(name.c_str(), objects.get())) {
    outcome.complete = false;
    outcome.problem = "out of memory";
    return outcome;
  }
  objects.release();
  return outcome;
}

bool convert_one_file(const std::string& container_path, bool delete_legacy) {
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
  if (container->GetFileMap() == nullptr) return false;
  if (object_file[0] == '\0') {
    report_problem(container_path, "the path names no object file", "nothing was converted");
    ftConvertUnInitialize();
    return false;
  }

  std::string target_directory = container->GetDirectory();
  // The copy looks up the legacy set by its bare name, so this change of directory must come
  // first.
  if (dir_change_dir(target_directory.c_str()) != 0) {
    report_problem(object_file, "its directory " + target_directory + " cannot be entered", "nothing was converted");
    ftConvertUnInitialize();
    return false;
  }
  CopyOutcome outcome = copy_into_container(*container, object_file);
  bool converted = false;
  // The order of these tests protects the legacy files: Store runs only after a whole copy, and
  // deletion only after Store succeeded. A copy that breaks off at the seventh object writes no
  // container and deletes nothing.
  if (!outcome.opened) {
    report_problem(object_file, outcome.problem, "no container was written");
  } else if (!outcome.complete) {
    report_problem(object_file, outcome.problem, "no container was written and the legacy files are kept");
  } else if (!container->Store(true, true)) {
    report_problem(object_file, "its container file " + std::string(container->GetPath()) + " could not be written",
           "the legacy files are kept");
  } else {
    converted = true;
    // A container of this path already loaded would now differ from the
    // file just written: read it again.
    if (const FTZipFileList* loaded = ftGetZipFileList(container->GetDirectory())) {
      for (const auto& entry : *loaded) {
        if (entry.second != nullptr && std::strcmp(entry.second->GetPath(), container->GetPath()) == 0) {
          entry.second->Read(true);
        }
      }
    }
    if (delete_legacy) l_obj_delete_old(object_file);
  }
  dir_change_dir(target_directory.c_str());
  ftConvertUnInitialize();
  return converted;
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
  // The calls below stand before "&& written", so flush, sync and close run even after a failed
  // write and the stream is closed in every case. The flush must precede fsync, which sees only
  // what has reached the descriptor.
  bool written = std::fwrite(kProjectMarkerText, 1, length, stream) == length;
  written = std::fflush(stream) == 0 && written;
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
  // Without a known working directory there is nowhere to return to: a library is left alone, a
  // project is converted and the run ends in the project's directory.
  if (remembered.empty()) {
    if (!project) return;
    remembered = absolute;
  }
  std::vector<char> list(kFileListCapacity, '\0');
  // A result of zero or less ends the run here, and a project then gets no marker.
  if (dir_get_dir_filecategorylist_s(absolute.c_str(), list.data(), "d0", list.size()) <= 0) {
    dir_change_dir(remembered.c_str());
    return;
  }
  // A library run keeps loaded containers and leaves it to convert_one_file to reread one whose
  // file it has rewritten.
  if (project) ftRelease();
  dir_change_dir(absolute.c_str());
  bool all_converted = true;
  std::vector<char> name(kFileListCapacity, '\0');
  for (;;) {
    // Each pass takes one name off the list, and an empty name ends the loop. The name buffer is
    // as large as the list, so any entry fits.
    list_pop_first(list.data(), name.data(), name.size());
    if (name[0] == '\0') break;
    std::string container_path = absolute + "/" + name.data() + ".wfz";
    // 511 characters and the terminator just fill the path buffers of convert_one_file. The loop
    // goes on with the other files, but a project loses its marker.
    if (container_path.size() > kPathCapacity - 1) {
      report_problem(name.data(), "its container path is longer than 511 characters", "it was not converted");
      all_converted = false;
      continue;
    }
    if (!convert_one_file(container_path, !project)) all_converted = false;
  }
  if (project) {
    // One failure is enough to withhold the marker: with four of five files converted, the
    // directory stays unmarked.
    if (!all_converted) {
      report_problem(absolute, "not every legacy object file of the directory could be converted",
             "the directory is not marked as converted");
    } else if (!write_project_marker(absolute)) {
      report_problem(absolute, std::string("the marker ") + kProjectMarkerName + " could not be written",
             "the directory is not marked as converted");
    }
    // convert_one_file ends by terminating the legacy store, so a project run starts it again and
    // returns with it initialized.
    ftConvertInitialize();
  }
  dir_change_dir(remembered.c_str());
}

}  // namespace objstore::convert
