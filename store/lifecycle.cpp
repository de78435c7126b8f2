/*
 * Works on whole object files and their containers. Making and copying change only the catalogues
 * in memory and mark the container; commit_object_file and commit_all later write the marked
 * containers and clear the mark, while the reloads read containers again and drop what was not
 * committed. Copying a file goes object by object through copy_object, which looks up both
 * catalogues itself.
 */
#include "store/lifecycle.h"

#include <climits>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "store/catalogue_access.h"
#include "store/error_codes.h"
#include "store/updates.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace objstore::current {

bool object_file_has_catalogue(const char* file) {
  set_error(kNoError);
  if (ftGetObjectMap(file) != nullptr) return true;
  set_error(kNoContainer);
  return false;
}

// Asks only whether a container has the file, where object_file_has_catalogue needs the catalogue
// itself.
bool container_holds_object_file(const char* file) {
  set_error(kNoError);
  if (ftHasZipFile(file) != 0) return true;
  set_error(kNoContainer);
  return false;
}

int make_empty_object_file(const char* file) {
  ftClearFile(file);
  ftCreateFile(file);
  set_error(kNoError);
  FTObjectMap* objects = ftGetObjectMap(file);
  if (objects == nullptr) {
    // No container could be made (no name, or no working directory).
    set_error(kNoContainer);
    return 0;
  }
  // Marked although it is empty, since commit_object_file skips an unmarked container.
  mark_changed(objects);
  return 1;
}

int delete_object_file(const char* file) {
  set_error(kNoError);
  return ftDeleteFile(file);
}

void copy_object_file(const char* from, const char* to) {
  ftGetFileMap(from);
  FTObjectMap* source = ftGetObjectMap(from);
  if (source == nullptr || to == nullptr) return;
  ftCreateFile(to);
  FTObjectMap* target = ftGetObjectMap(to);
  if (target == nullptr) return;
  // A file copied onto itself already holds exactly its own objects; emptying
  // the target first would lose them all.
  if (target == source) return;
  target->Clear();
  // The names are copied out first, so the loop holds no iterator or key of the source catalogue
  // while copy_object works on the catalogues.
  std::vector<std::string> names;
  names.reserve(source->size());
  for (const auto& entry : *source) names.emplace_back(entry.first);
  for (const std::string& name : names) copy_object(from, name.c_str(), to, name.c_str());
  mark_changed(target);
}

int copy_object(const char* from, const char* object, const char* to, const char* new_object) {
  if (ftGetObjectMap(from) == nullptr) return 0;
  create_object(to, new_object, "");
  // Looked up after create_object, because both names may lie in the same catalogue, which the
  // creation can change.
  FTObject* source = find_object(ftGetObjectMap(from), object);
  if (source == nullptr) {
    set_error(kObjectNotFound);
    return 0;
  }
  FTSlotMap* source_slots = source->GetSlotMap();
  FTObjectMap* targets = ftGetObjectMap(to);
  if (targets == nullptr || source_slots == nullptr) return 0;
  FTObject* target = find_object(targets, new_object);
  if (target == nullptr) return 1;
  if (target == source) return 1;  // an object copied onto itself stays as it is
  // A source without a type leaves the target's type as it is.
  if (source->type != nullptr && !target->SetType(source->type, false)) return 0;
  FTSlotMap* target_slots = target->GetSlotMap();
  if (target_slots == nullptr) return 0;
  for (const auto& [name, slot] : *source_slots) {
    FTSlot* copy = target_slots->NewSlot();
    if (copy == nullptr) return 0;
    // An entry without a slot is copied as a slot of kind '\0' with no text and kNoNumber.
    copy->SetKind(slot != nullptr ? slot->GetKind() : '\0');
    if (slot != nullptr && slot->text != nullptr && !copy->SetText(slot->text, false)) {
      // The copy is not in the catalogue yet, so it is released here.
      delete copy;
      return 0;
    }
    copy->SetNumber(slot != nullptr ? slot->GetNumber() : kNoNumber);
    if (!target_slots->Put(name, copy)) return 0;
  }
  mark_changed(targets);
  return 1;
}

int commit_object_file(const char* file) {
  FTZipFile* zip = ftOpenZipFile(file);
  // 0 also means there was nothing to write, not just a failed write.
  if (zip == nullptr || zip->GetDirtyflag() != 1) return 0;
  // A failed write keeps the container marked, so nothing is lost silently.
  if (!zip->Store(true, true)) return 0;
  zip->SetDirtyflag(0);
  return 1;
}

int commit_all() {
  const FTDirectoryList* directories = ftGetDirectoryList();
  if (directories == nullptr) return 0;
  bool all_written = true;
  for (const auto& [directory, ignored] : *directories) {
    const FTZipFileList* containers = ftGetZipFileList(directory.c_str());
    if (containers == nullptr) return 0;
    for (const auto& [name, zip] : *containers) {
      if (zip->GetDirtyflag() != 1) continue;
      const int read_count = zip->GetReadflag();
      // The read count is raised before Store runs and put back when the write fails. The loop
      // then goes on: if the second of three marked containers fails, the third is still tried and
      // the result is 0.
      zip->SetReadflag(read_count + 1);
      if (zip->Store(true, true)) {
        zip->SetDirtyflag(0);
      } else {
        zip->SetReadflag(read_count);
        all_written = false;
      }
    }
  }
  return all_written ? 1 : 0;
}

// A reload undoes changes not committed, a deletion among them: the
// container of the working directory's file `file`.wfz is read again even
// when it no longer holds `file`.
int reload_object_file(const char* file) {
  FTZipFile* zip = ftOpenZipFileByFileName(file);
  if (zip == nullptr) return 0;
  return zip->Read(true) ? 1 : 0;
}

int reload_working_directory() {
  char directory[512];
  if (::getcwd(directory, sizeof directory) == nullptr) return 0;
  std::vector<char> list(10240);
  if (dir_get_dir_filecategorylist_s(directory, list.data(), ".wfz", list.size()) <= 0) return 0;
  char name[10240];
  while (list[0] != '\0') {
    list_pop_first(list.data(), name, sizeof name);
    // An empty name ends the walk even if text is left in the list.
    if (name[0] == '\0') break;
    if (FTZipFile* zip = ftOpenZipFileByFileName(name)) {
      // The reload flag is up only during this read. The outcome of Read is not part of the
      // result: 1 means the list was walked.
      zip->SetReload(true);
      zip->SetDoRead(true);
      zip->Read(true);
      zip->SetReload(false);
    }
  }
  return 1;
}

}  // namespace objstore::current
