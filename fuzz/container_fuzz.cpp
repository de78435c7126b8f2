// Fuzz target: the object-file entry of a container file.
//
// The input is the entry's bytes. It is wrapped with libzip into a valid
// container file f.wfz (the "$format" entry and "objects/f", stored
// uncompressed), so every mutation reaches the entry decoder rather than the
// archive reader. The container is then loaded through the public store,
// read whole, copied into a second object file, committed, reloaded and
// compared: what the decoder accepts must be usable and must survive a
// write.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_harness.h"
#include "objstore/current_store.h"
#include "store_walk.h"

namespace {

constexpr std::size_t kMostInput = 256 * 1024;
constexpr const char* kFormatEntry = "$format";
constexpr const char* kFormatText = "objstore container 1";

bool add_stored(zip_t* archive, const char* name, const void* data, std::size_t size) {
  zip_source_t* source = zip_source_buffer(archive, data, size, 0);
  if (source == nullptr) return false;
  const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

bool write_container(const char* path, const std::uint8_t* entry, std::size_t size) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  const bool added = add_stored(archive, kFormatEntry, kFormatText, std::char_traits<char>::length(kFormatText)) &&
                     add_stored(archive, "objects/f", entry, size);
  if (!added) {
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostInput) return 0;
  fuzzing::InputScope scope;
  if (!write_container("f.wfz", data, size)) {
    std::fprintf(stderr, "cannot write the container file\n");
    std::abort();
  }
  if (_zq_ld_31("f") != 1) return 0;  // refused: nothing was loaded
  const std::string loaded = fuzzing::describe_object_file("f");

  // A copy, written and read again, holds what the loaded file holds.
  if (_zq_ld_22("g") == 1) {
    _zq_ld_36("f", "g");
    if (l_obj_file_commit("g") == 1) {
      ftRelease();
      if (_zq_ld_31("g") != 1 || _zq_ld_31("f") != 1) {
        std::fprintf(stderr, "a committed copy of an accepted entry cannot be loaded\n");
        std::abort();
      }
      const std::string copied = fuzzing::describe_object_file("g");
      if (copied != loaded) {
        std::fprintf(stderr, "object file changed by copy, commit and reload:\n--- loaded\n%s--- reloaded\n%s",
                     loaded.c_str(), copied.c_str());
        std::abort();
      }
    }
  }
  fuzzing::exercise_reads("f", 1 + static_cast<int>(size % 97));
  return 0;
}
