// Container files: reading and writing the ZIP archive of an FTZipFile.
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/tulvex32/container_format.h"
#include "platform/tulvex32/durable_write.h"
#include "platform/tulvex32/registry.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace {

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd = tulvex32::working_directory();
  // When the working directory cannot be read, the path stays relative.
  return cwd.empty() ? path : cwd + "/" + path;
}

std::string base_name_without_extension(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The suffix is matched in any letter case, so "Part.WFZ" gives "Part". A name that is nothing
  // but ".wfz" is kept, since removing it would leave an empty name.
  if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".wfz") == 0) base.resize(base.size() - 4);
  return base;
}

// libzip keeps an entry name's length in 16 bits and silently cuts a longer
// name.
constexpr std::size_t kLongestEntryName = 0xFFFF;

std::string zip_error_text(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text != nullptr ? text : "unknown error";
}

// Inflates a deflated entry whole with libdeflate, from its compressed bytes
// as the archive holds them: true only when they give exactly the entry's
// size and CRC-32, with every compressed byte used; on any doubt false, and
// the entry is then read through libzip, which decides as it always has.
bool inflate_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, libdeflate_decompressor* inflater,
                   std::vector<unsigned char>& compressed, std::vector<unsigned char>& out) {
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  // Deflate makes at most 258 bytes of one bit (about 1032 of a byte): a
  // size beyond that is damage, left to libzip to report.
  constexpr zip_uint64_t kMostExpansion = 1100;
  if (inflater == nullptr || (st.valid & kNeeded) != kNeeded || st.comp_method != ZIP_CM_DEFLATE) return false;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) return false;
  if (st.comp_size == 0 || st.size > st.comp_size * kMostExpansion + 4096) return false;
  zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return false;
  compressed.resize(static_cast<std::size_t>(st.comp_size));
  const zip_int64_t n = zip_fread(file, compressed.data(), compressed.size());
  zip_fclose(file);
  if (n != static_cast<zip_int64_t>(compressed.size())) return false;
  out.resize(static_cast<std::size_t>(st.size));
  std::size_t used_in = 0, made = 0;
  if (libdeflate_deflate_decompress_ex(inflater, compressed.data(), compressed.size(), out.data(), out.size(),
                                       &used_in, &made) != LIBDEFLATE_SUCCESS ||
      used_in != compressed.size() || made != out.size())
    return false;
  return libdeflate_crc32(0, out.data(), out.size()) == st.crc;
}

// Reads one entry whole; false on any read error (libzip checks the CRC).
// The bytes are read straight into `out`, sized by the size the archive gives
// for the entry (at most kSizeTrusted up front: a damaged size must not make
// a huge buffer), grown when more comes.
bool read_entry(zip_t* archive, zip_uint64_t index, std::vector<unsigned char>& out,
                libdeflate_decompressor* inflater = nullptr, std::vector<unsigned char>* compressed = nullptr) {
  constexpr std::size_t kSizeTrusted = std::size_t{64} << 20;
  constexpr std::size_t kLeastRead = 65536;
  std::size_t expected = 0;
  zip_stat_t st;
  zip_stat_init(&st);
  const bool stated = zip_stat_index(archive, index, 0, &st) == 0;
  if (stated && compressed != nullptr && inflate_entry(archive, index, st, inflater, *compressed, out)) return true;
  if (stated && (st.valid & ZIP_STAT_SIZE) != 0)
    expected = static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, kSizeTrusted));
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (file == nullptr) return false;
  out.clear();
  // One byte more than expected, so that the end is seen in the same read.
  out.resize(expected + 1);
  std::size_t used = 0;
  bool ok = true;
  for (;;) {
    if (used == out.size()) out.resize(std::max(out.size() * 2, used + kLeastRead));
    zip_int64_t n = zip_fread(file, out.data() + used, out.size() - used);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  if (zip_fclose(file) != 0) ok = false;
  return ok;
}

// An entry already deflated, as the archive is to hold it, with the size and
// CRC-32 of the bytes it gives back.
struct DeflatedEntry {
  // Sized by the bound libdeflate gives; the first `compressed_size` bytes
  // are used (the pages after them are never touched).
  std::unique_ptr<unsigned char[]> compressed;
  std::size_t compressed_size = 0;
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  std::size_t read_at = 0;
};

// A libzip source that hands over a DeflatedEntry's compressed bytes and says
// in its stat that they are deflated, with their sizes and CRC-32: libzip then
// copies them into the archive as they are instead of compressing them again.
// The entry is owned by the caller and must outlive the archive's close.
zip_int64_t deflated_entry_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* entry = static_cast<DeflatedEntry*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      entry->read_at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::size_t left = entry->compressed_size - entry->read_at;
      const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length, left));
      if (n > 0) std::memcpy(data, entry->compressed.get() + entry->read_at, n);
      entry->read_at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) return -1;
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = entry->size;
      st->comp_size = entry->compressed_size;
      st->crc = entry->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      // Reading from memory does not fail: there is no error to give.
      if (length < 2 * sizeof(int)) return -1;
      static_cast<int*>(data)[0] = ZIP_ER_OK;
      static_cast<int*>(data)[1] = 0;
      return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      return -1;
  }
}

// Deflates `bytes` into `entry` with libdeflate at its fastest level (commits
// are bound by compression otherwise, and catalogue entries compress well at
// any level); false when out of memory.
bool deflate_entry(libdeflate_compressor* deflater, const tulvex32::ByteBuffer& bytes, DeflatedEntry& entry) {
  static const unsigned char kNothing = 0;
  const unsigned char* in = bytes.empty() ? &kNothing : bytes.data();
  entry.size = bytes.size();
  entry.crc = static_cast<zip_uint32_t>(libdeflate_crc32(0, in, bytes.size()));
  const std::size_t bound = libdeflate_deflate_compress_bound(deflater, bytes.size());
  entry.compressed = std::make_unique_for_overwrite<unsigned char[]>(bound);
  // The buffer is as large as the bound the library gives, so it always fits.
  entry.compressed_size = libdeflate_deflate_compress(deflater, in, bytes.size(), entry.compressed.get(), bound);
  return entry.compressed_size != 0;
}

// Adds the deflated `entry` to the archive as entry `name`. The archive reads
// it when it is closed: it must stay unchanged until then.
bool add_entry(zip_t* archive, const std::string& name, DeflatedEntry& entry) {
  zip_source_t* source = zip_source_function(archive, deflated_entry_source, &entry);
  if (source == nullptr) return false;
  if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    return false;
  }
  return true;
}

// Builds the whole archive in memory; false with a reason on failure.
bool build_archive(const FTDOFileMap& files, std::vector<unsigned char>& out, std::string& error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  if (memory == nullptr) {
    error = zip_error_text(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  zip_source_keep(memory);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &zerr);
  if (archive == nullptr) {
    error = zip_error_text(&zerr);
    zip_error_fini(&zerr);
    zip_source_free(memory);
    return false;
  }
  zip_error_fini(&zerr);
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(libdeflate_alloc_compressor(1),
                                                                                   libdeflate_free_compressor);
  if (deflater == nullptr) throw std::bad_alloc();
  // The entries' compressed bytes, kept until the archive is closed (it reads
  // them then); each entry's plain encoding lives only while it is deflated.
  std::deque<DeflatedEntry> entries;
  tulvex32::ByteBuffer encoded;
  const char* format = tulvex32::kFormatEntryText;
  std::memcpy(encoded.room(std::strlen(format)), format, std::strlen(format));
  bool deflated = deflate_entry(deflater.get(), encoded, entries.emplace_back());
  bool ok = deflated && add_entry(archive, tulvex32::kFormatEntryName, entries.back());
  for (const auto& [name, objects] : files) {
    if (!ok) break;
    const std::string entry_name = tulvex32::object_entry_name(name);
    if (entry_name.size() > kLongestEntryName) {
      error = "an object-file name is too long for a container entry";
      zip_discard(archive);
      zip_source_free(memory);
      return false;
    }
    encoded.clear();
    if (objects != nullptr) {
      tulvex32::encode_object_file(*objects, encoded);
    } else {
      FTObjectMap none(nullptr);
      tulvex32::encode_object_file(none, encoded);
    }
    deflated = deflate_entry(deflater.get(), encoded, entries.emplace_back());
    ok = deflated && add_entry(archive, entry_name, entries.back());
  }
  if (!ok) {
    error = deflated ? zip_strerror(archive) : "cannot compress an entry";
    zip_discard(archive);
    zip_source_free(memory);
    return false;
  }
  if (zip_close(archive) != 0) {
    error = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(memory);
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  ok = zip_source_stat(memory, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && zip_source_open(memory) == 0;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.size));
    zip_int64_t n = out.empty() ? 0 : zip_source_read(memory, out.data(), out.size());
    ok = n == static_cast<zip_int64_t>(out.size());
    zip_source_close(memory);
  }
  if (!ok) error = "cannot read the archive back from memory";
  zip_source_free(memory);
  return ok;
}

// Reads the archive in `bytes` into `files`; false with a reason on failure.
bool parse_archive(const std::vector<unsigned char>& bytes, FTDOFileMap& files, std::string& error) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (source == nullptr) {
    error = zip_error_text(&zerr);
    zip_error_fini(&zerr);
    return false;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (archive == nullptr) {
    error = "not a container archive (" + zip_error_text(&zerr) + ")";
    zip_error_fini(&zerr);
    zip_source_free(source);
    return false;
  }
  zip_error_fini(&zerr);
  // The format entry tells how the names of the other entries are spelled.
  bool escaped_names = false;
  bool ok = true;
  std::vector<unsigned char> entry;
  const zip_int64_t format_index = zip_name_locate(archive, tulvex32::kFormatEntryName, ZIP_FL_ENC_RAW);
  if (format_index < 0) {
    error = "no format entry";
    ok = false;
  } else if (!read_entry(archive, static_cast<zip_uint64_t>(format_index), entry)) {
    error = std::string("damaged entry ") + tulvex32::kFormatEntryName;
    ok = false;
  } else {
    const std::string format(entry.begin(), entry.end());
    if (format == tulvex32::kFormatEntryText) {
      escaped_names = true;
    } else if (format != tulvex32::kRawNameFormatEntryText) {
      error = "container format \"" + format + "\" is not known to this build";
      ok = false;
    }
  }
  // One inflater for the archive's object-file entries (none when out of
  // memory: libzip reads them then).
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  std::vector<unsigned char> compressed;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    if (i == format_index) continue;
    const char* raw_name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw_name == nullptr) {
      error = "entry without a name";
      ok = false;
      break;
    }
    const std::string name = raw_name;
    std::string file;
    if (!tulvex32::object_file_of_entry(name, escaped_names, file)) {
      error = "unknown entry " + name;
      ok = false;
      break;
    }
    if (!read_entry(archive, static_cast<zip_uint64_t>(i), entry, inflater.get(), &compressed)) {
      error = "damaged entry " + name;
      ok = false;
      break;
    }
    if (files.Find(file.c_str()) != nullptr) {
      error = "object file " + file + " given twice";
      ok = false;
      break;
    }
    auto* objects = new FTObjectMap(&files);
    if (!files.Put(file.c_str(), objects)) throw std::bad_alloc();
    std::string why;
    if (!tulvex32::decode_object_file(entry.data(), entry.size(), *objects, why)) {
      error = "object file " + file + ": " + why;
      ok = false;
    }
  }
  zip_discard(archive);
  return ok;
}

}  // namespace

// The path is fixed at construction, and directory and name are derived from it. An absolute path
// keeps the container tied to its file when the process later changes its working directory.
FTZipFile::FTZipFile(const char* path) : path_(absolute(path != nullptr ? path : "")) {
  directory_ = tulvex32::directory_of(path_);
  name_ = base_name_without_extension(path_);
}

FTZipFile::~FTZipFile() = default;

// Changes only the directory the container reports; Read and Store go on using path_.
void FTZipFile::SetDirectory(const char* directory) {
  if (directory != nullptr) directory_ = directory;
}

// Calling it again returns the existing map, so nothing already held is lost.
FTDOFileMap* FTZipFile::CreateRootMap() {
  if (!files_) files_ = std::make_unique<FTDOFileMap>(this);
  return files_.get();
}

FTObjectMap* FTZipFile::SetDOFile(const char* name) {
  if (name == nullptr) return nullptr;
  FTDOFileMap* files = CreateRootMap();
  return files != nullptr ? files->Make(name) : nullptr;
}

bool FTZipFile::Store(bool, bool) {
  try {
    // The guard holds only while the file on disk has the size and time recorded at the refusal.
    // Once it has changed or gone, the guard is lifted for good and this store goes ahead.
    if (refused_) {
      long long size = 0, mtime = 0;
      if (tulvex32::file_identity(path_, size, mtime) && size == refused_size_ && mtime == refused_mtime_) {
        m_printf("container file %s could not be read and is not overwritten", path_.c_str());
        return false;
      }
      refused_ = false;
    }
    if (!files_ || files_->empty()) {
      // A container without object files is removed instead of written.
      std::string error;
      if (!tulvex32::remove_file_durably(path_, &error)) {
        m_printf("cannot remove container file %s: %s", path_.c_str(), error.c_str());
        return false;
      }
      return true;
    }
    std::vector<unsigned char> bytes;
    std::string error;
    // The archive is complete in memory before the file is touched, so a failure while building it
    // leaves the old container file as it was.
    if (!build_archive(*files_, bytes, error) || !tulvex32::write_file_durably(path_, bytes.data(), bytes.size(), &error)) {
      m_printf("cannot write container file %s: %s", path_.c_str(), error.c_str());
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    m_printf("cannot write container file %s: out of memory", path_.c_str());
    return false;
  }
}

bool FTZipFile::Read(bool) {
  try {
    std::vector<unsigned char> bytes;
    // A file that cannot be read at all returns false without a message and without setting the
    // guard; only content that fails to parse is reported.
    if (!tulvex32::read_whole_file(path_, bytes)) return false;
    // Parsing fills a separate map, so a failed read leaves the object files already held in
    // place.
    auto files = std::make_unique<FTDOFileMap>(this);
    std::string error;
    if (!parse_archive(bytes, *files, error)) {
      // The file is reported once and kept from being overwritten by what
      // this container holds in memory, until the file changes on disk.
      long long size = 0, mtime = 0;
      const bool known = tulvex32::file_identity(path_, size, mtime);
      // The message is left out only when this same version was refused before; a file whose
      // identity cannot be read is reported each time.
      if (!(refused_ && known && size == refused_size_ && mtime == refused_mtime_)) {
        m_printf("container file %s cannot be read: %s", path_.c_str(), error.c_str());
      }
      if (known) GuardRefusedFile(size, mtime);
      return false;
    }
    // Replaces the former map, so pointers into it end here. The content now equals the file,
    // which is why the dirty flag and the guard are cleared as well.
    files_ = std::move(files);
    dirty_ = 0;
    refused_ = false;
    return true;
  } catch (const std::bad_alloc&) {
    m_printf("container file %s cannot be read: out of memory", path_.c_str());
    return false;
  }
}
