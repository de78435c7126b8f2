// Container files made by hand: what this build does not know is refused,
// reported once, and never overwritten.
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace {

// Replaces whatever lies at `path` with an archive of the given entries, in their order. libzip
// writes the file at zip_close, so nothing is on disk before that. A failed ASSERT ends this
// helper but not the test that called it; the test goes on and sees the failure only as recorded
// by gtest.
void write_archive(const char* path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    // The last argument 0 leaves the buffer with the caller: libzip keeps the pointer and reads it
    // at zip_close, so `entries` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Gives the 12 bytes that open an object entry: the four letters, then both numbers as 32 bits,
// lowest byte first. entry_header(1, 5) ends in 01 00 00 00 05 00 00 00. With a count of 0 it is a
// complete entry by itself.
std::string entry_header(unsigned version, unsigned objects) {
  std::string s = "OBJF";
  for (unsigned v : {version, objects})
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

class Containers : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    ftRelease();
    // The lambda captures nothing, so it converts to a plain function pointer; the vector reaches
    // it through the context argument.
    m_set_message_handler([](const char* m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
                          &messages_);
  }
  // The handler goes after the release, so that a message sent while releasing still finds a live
  // vector, and before `messages_` is destroyed with the fixture.
  void TearDown() override {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  }
  std::vector<std::string> messages_;
};

TEST_F(Containers, WhatThisBuildDoesNotKnowIsRefused) {
  const std::string format = "objstore container 1";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Each case departs in one point from the archive loaded at the end of this test. The count of
  // 5, for example, is followed by no object bytes at all, and the "x" stands after an entry that
  // already ended.
  const Case cases[] = {
      {"newer container format", {{"$format", "objstore container 3"}, {"objects/c", entry_header(1, 0)}}},
      {"newer entry version", {{"$format", format}, {"objects/c", entry_header(2, 0)}}},
      {"no format entry", {{"objects/c", entry_header(1, 0)}}},
      {"unknown entry", {{"$format", format}, {"objects/c", entry_header(1, 0)}, {"extra", "?"}}},
      {"object count past the end", {{"$format", format}, {"objects/c", entry_header(1, 5)}}},
      {"trailing bytes", {{"$format", format}, {"objects/c", entry_header(1, 0) + "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the release the next lookup could answer from the catalogue of the previous case
    // instead of reading the new file.
    ftRelease();
    messages_.clear();
    write_archive("c.wfz", c.entries);
    auto before = testsupport::read_bytes("c.wfz");
    EXPECT_EQ(ftGetObjectMap("c"), nullptr);
    EXPECT_EQ(ftHasZipFile("c"), 0);
    // Two lookups came before this, yet one message is expected: the second must not report the
    // refusal again.
    EXPECT_EQ(messages_.size(), 1u);
    // An object file made in memory under the refused name gives a container object to store, but
    // the store must fail and leave the file on disk as it was.
    ftCreateFile("c");
    FTZipFile* zip = ftOpenZipFile("c");
    ASSERT_NE(zip, nullptr);
    EXPECT_FALSE(zip->Store(true, true));
    EXPECT_EQ(testsupport::read_bytes("c.wfz"), before);
  }
  // A well-formed one loads.
  ftRelease();
  write_archive("c.wfz", {{"$format", format}, {"objects/c", entry_header(1, 0)}, {"objects/d", entry_header(1, 0)}});
  EXPECT_NE(ftGetObjectMap("c"), nullptr);
  // There is no container file named after d, and the name is asked for in the other case: it is
  // found because loading c.wfz brought in both of its object files.
  EXPECT_NE(ftGetObjectMap("D"), nullptr);  // a second object file of the same container
  EXPECT_EQ(ftOpenZipFile("c"), ftOpenZipFile("d"));
}

TEST_F(Containers, ObjectFileNamesOfAnyBytesAreStoredExactly) {
  // Names libzip would take for different encodings of one name ("\x81" is
  // u-umlaut in code page 437), a literal escape, and every byte but '/'.
  std::vector<std::string> names = {"c", "\x81", "\xc3\xbc", "Pr\xfc" "fung", "%41", "%", "a\\b", "\x7f"};
  std::string all;
  // Starts at 1 because names are passed as C strings, which a zero byte would end. Without '/'
  // this makes one name of 254 bytes.
  for (int b = 1; b < 256; ++b) {
    if (b != '/') all.push_back(static_cast<char>(b));
  }
  names.push_back(all);
  ftCreateFile("c");
  FTZipFile* zip = ftOpenZipFile("c");
  ASSERT_NE(zip, nullptr);
  for (const std::string& name : names) ASSERT_NE(zip->SetDOFile(name.c_str()), nullptr);
  ASSERT_TRUE(zip->Store(true, true));
  // A second container object reads the file back, so the comparison is with what was stored and
  // not with the catalogue still in memory.
  FTZipFile probe("c.wfz");
  ASSERT_TRUE(probe.Read(true));
  std::vector<std::string> read;
  for (const auto& entry : *probe.GetFileMap()) read.emplace_back(entry.first);
  // The order of the file map is not part of this check, so both sides are sorted. "c" was entered
  // twice, by ftCreateFile and by SetDOFile, and must still come back once.
  std::sort(read.begin(), read.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(read, names);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Containers, ANameTooLongForAnEntryIsNotStored) {
  ftCreateFile("c");
  FTZipFile* zip = ftOpenZipFile("c");
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(zip->Store(true, true));
  const auto before = testsupport::read_bytes("c.wfz");
  // Escaped, each of these bytes takes three: past the 65535 of an entry name.
  ASSERT_NE(zip->SetDOFile(std::string(30000, '\xff').c_str()), nullptr);
  // The name would need 3 * 30000 = 90000 bytes. The store fails as a whole: the good container
  // written before stays byte for byte, without the other object file being rewritten.
  EXPECT_FALSE(zip->Store(true, true));
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(testsupport::read_bytes("c.wfz"), before);
}

TEST_F(Containers, ContainersOfTheFirstFormatStillLoad) {
  // The first format held names as their bytes; only UTF-8 ones could be
  // stored.
  write_archive("caf\xc3\xa9.wfz", {{"$format", "objstore container 1"},
                                    {"objects/caf\xc3\xa9", entry_header(1, 0)},
                                    {"objects/a%41", entry_header(1, 0)}});
  EXPECT_NE(ftGetObjectMap("caf\xc3\xa9"), nullptr);
  // In this format a percent sign is an ordinary character, so the name is found as spelled and
  // not as "aA".
  EXPECT_NE(ftGetObjectMap("a%41"), nullptr);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Containers, NamesSpelledOtherwiseThanTheyAreWrittenAreRefused) {
  // In the second format a name has one accepted spelling. Refused here are an escape for a letter
  // that needs none, lower-case hex digits, escapes cut short, an escaped zero byte, and raw bytes
  // that have to be escaped.
  const char* const entries[] = {"objects/%41", "objects/%2f", "objects/%2", "objects/%", "objects/%00",
                                 "objects/\xfc", "objects/a\tb"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    ftRelease();
    messages_.clear();
    write_archive("c.wfz", {{"$format", "objstore container 2"},
                            {"objects/c", entry_header(1, 0)},
                            {entry, entry_header(1, 0)}});
    EXPECT_EQ(ftGetObjectMap("c"), nullptr);
    EXPECT_EQ(messages_.size(), 1u);
  }
  ftRelease();
  write_archive("c.wfz", {{"$format", "objstore container 2"},
                          {"objects/c", entry_header(1, 0)},
                          {"objects/%2F%25%FC", entry_header(1, 0)}});
  FTDOFileMap* files = ftGetFileMap("c");
  ASSERT_NE(files, nullptr);
  // The accepted counterpart: %2F, %25 and %FC in upper-case hex become '/', '%' and the byte FC.
  EXPECT_NE(files->Find("/%\xfc"), nullptr);
}

TEST_F(Containers, ContainersAreListedByDirectory) {
  // With nothing loaded the answer is null, not an empty list; an unknown directory is answered
  // the same way below.
  EXPECT_EQ(ftGetDirectoryList(), nullptr);
  ftCreateFile("one");
  ftCreateFile("two");
  const FTDirectoryList* dirs = ftGetDirectoryList();
  ASSERT_NE(dirs, nullptr);
  ASSERT_EQ(dirs->size(), 1u);
  const FTZipFileList* zips = ftGetZipFileList(dirs->begin()->first.c_str());
  ASSERT_NE(zips, nullptr);
  EXPECT_EQ(zips->size(), 2u);
  // Created but never stored, so the container still counts as changed.
  EXPECT_EQ(zips->at("one")->GetDirtyflag(), 1);
  EXPECT_EQ(ftGetZipFileList("/no/such/directory"), nullptr);
}

}  // namespace

namespace {

// Returns the uncompressed content, or an empty string when the archive or the entry cannot be
// opened, so callers have to check the size themselves.
std::string read_entry(const char* path, const char* name) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
  if (archive == nullptr) return {};
  zip_file_t* file = zip_fopen(archive, name, 0);
  std::string content;
  char chunk[4096];
  zip_int64_t n;
  while (file != nullptr && (n = zip_fread(file, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<size_t>(n));
  if (file != nullptr) zip_fclose(file);
  zip_discard(archive);
  return content;
}

TEST_F(Containers, DamagedObjectEntriesAreRefusedWhole) {
  ftCreateFile("c");
  FTObjectMap* objects = ftGetObjectMap("c");
  ASSERT_NE(objects, nullptr);
  for (int i = 0; i < 4; ++i) {
    auto* object = new FTObject(objects);
    // Objects alternate between an empty type and one of two lines, and only the middle slot has a
    // number, so the entry mixes several layouts for the damage below to hit.
    object->SetType(i % 2 ? "p\nq" : "", false);
    for (int j = 0; j < 3; ++j) {
      FTSlot* slot = ftAddSlot(object->GetSlotMap(), ("s" + std::to_string(j)).c_str());
      slot->SetText("text", false);
      slot->SetKind('c');
      if (j == 1) slot->SetNumber(1.5);
    }
    objects->Put(("o" + std::to_string(i)).c_str(), object);
  }
  ASSERT_TRUE(ftOpenZipFile("c")->Store(true, true));
  const std::string entry = read_entry("c.wfz", "objects/c");
  ASSERT_GT(entry.size(), 40u);
  // Every one-byte change and every cut of the entry either loads or is
  // refused whole; none crashes or reads past the entry.
  unsigned loaded = 0, refused = 0;
  std::vector<std::string> variants;
  // Five variants per position: four overwritten bytes and one cut. An overwrite can equal the
  // byte already there, which leaves the entry intact; the cut at position 0 is an empty entry.
  for (size_t at = 0; at < entry.size(); ++at) {
    for (unsigned char b : {0x00, 0x01, 0x7F, 0xFF}) {
      std::string damaged = entry;
      damaged[at] = static_cast<char>(b);
      variants.push_back(damaged);
    }
    variants.push_back(entry.substr(0, at));
  }
  for (const std::string& damaged : variants) {
    ftRelease();
    // The damaged content is packed into a new archive with a matching CRC, so it passes libzip's
    // check and reaches the code that parses the entry.
    write_archive("c.wfz", {{"$format", "objstore container 1"}, {"objects/c", damaged}});
    if (ftGetObjectMap("c") != nullptr) {
      ++loaded;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(loaded, 0u);  // changes inside texts are still valid entries
}

}  // namespace

namespace {

class FileServices : public testsupport::InScratchDir {
 protected:
  void TearDown() override { ftRelease(); }
};

// "kept" is never stored, so it exists in memory alone. It must survive a start and stop of the
// services; after ftRelease there is no file to load it from, and the lookup gives null.
TEST_F(FileServices, StoppingTheServicesKeepsChangesNotYetCommitted) {
  ftCreateFile("kept");
  ASSERT_NE(ftGetObjectMap("kept"), nullptr);
  ftInitialize(0);
  ftUninitialize();
  EXPECT_NE(ftGetObjectMap("kept"), nullptr);
  ftRelease();
  EXPECT_EQ(ftGetObjectMap("kept"), nullptr);
}

}  // namespace

namespace {

// Every entry of the archive at `path` as libzip reads it (checking each
// CRC), or false when libzip cannot read one of them.
bool entries_as_libzip_reads_them(const char* path, std::vector<std::string>& entries) {
  int error = 0;
  // ZIP_CHECKCONS adds consistency checks on the archive's structure, so some damage to the
  // headers already fails here.
  zip_t* archive = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive == nullptr) return false;
  bool ok = true;
  entries.clear();
  for (zip_int64_t i = 0; ok && i < zip_get_num_entries(archive, 0); ++i) {
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    ok = file != nullptr;
    std::string content;
    char chunk[4096];
    // Starts at 0 so that an entry that failed to open skips the read error check below. A CRC
    // mismatch shows as a negative result of zip_fread, which is why reading must go on to the
    // end.
    zip_int64_t n = 0;
    while (ok && (n = zip_fread(file, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<size_t>(n));
    if (n < 0) ok = false;
    if (file != nullptr && zip_fclose(file) != 0) ok = false;
    entries.push_back(content);
  }
  zip_discard(archive);
  return ok;
}

class ContainerReads : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    ftRelease();
    // Refusals are expected by the hundred here, so their messages are dropped.
    m_set_message_handler([](const char*, void*) {}, nullptr);
  }
  void TearDown() override {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  }
};

// A deflated entry is inflated without libzip when it can be; a container
// then loads exactly when libzip reads every entry as it was written, for
// every byte of the file changed.
TEST_F(ContainerReads, ADamagedContainerLoadsExactlyWhenLibzipReadsItWhole) {
  ftCreateFile("c");
  FTObjectMap* objects = ftGetObjectMap("c");
  ASSERT_NE(objects, nullptr);
  for (int i = 0; i < 20; ++i) {
    auto* object = new FTObject(objects);
    FTSlot* slot = ftAddSlot(object->GetSlotMap(), "Material");
    slot->SetText(i % 3 ? "Steel S235" : "Brass CuZn39Pb3", false);
    slot->SetKind('c');
    ASSERT_TRUE(objects->Put(("Part" + std::to_string(i)).c_str(), object));
  }
  ASSERT_TRUE(ftOpenZipFile("c")->Store(true, true));
  std::vector<std::string> written;
  ASSERT_TRUE(entries_as_libzip_reads_them("c.wfz", written));
  const std::vector<unsigned char> file = testsupport::read_bytes("c.wfz");
  unsigned loaded = 0, refused = 0;
  for (std::size_t at = 0; at < file.size(); ++at) {
    std::vector<unsigned char> damaged = file;
    // XOR with a nonzero value changes the byte whatever it was, 0x50 to 0x05 for example, so no
    // round tests an undamaged file.
    damaged[at] ^= 0x55;
    ftRelease();
    testsupport::write_bytes("c.wfz", damaged);
    std::vector<std::string> read;
    // Being readable is not enough: the contents must also equal those written. The comparison
    // covers contents in archive order, not entry names.
    const bool whole = entries_as_libzip_reads_them("c.wfz", read) && read == written;
    const bool loads = ftGetObjectMap("c") != nullptr;
    EXPECT_EQ(loads, whole) << "byte " << at << " of " << file.size();
    (loads ? loaded : refused)++;
  }
  // Both outcomes must occur, or the equality above would hold trivially. Some bytes can therefore
  // change without altering what libzip reads.
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(refused, 0u);
}

// Containers that libzip compressed itself (as earlier builds wrote them:
// zlib at level 1, its default level, or stored) load as they did, and a
// commit of what they hold writes the same entries again.
TEST_F(ContainerReads, ContainersCompressedByLibzipStillLoad) {
  ftCreateFile("c");
  FTObjectMap* objects = ftGetObjectMap("c");
  ASSERT_NE(objects, nullptr);
  for (int i = 0; i < 50; ++i) {
    auto* object = new FTObject(objects);
    object->SetType(i % 2 ? "Pump\nMotor" : "Valve", false);
    FTSlot* slot = ftAddSlot(object->GetSlotMap(), "Flow");
    slot->SetNumber(i * 0.25);
    slot->SetKind('f');
    ASSERT_TRUE(objects->Put(("Part" + std::to_string(i)).c_str(), object));
  }
  ASSERT_TRUE(ftOpenZipFile("c")->Store(true, true));
  std::vector<std::string> built;
  ASSERT_TRUE(entries_as_libzip_reads_them("c.wfz", built));
  // The loop below pairs these two contents with fixed names by position, the format entry first.
  ASSERT_EQ(built.size(), 2u);
  // What a load and a commit of that container write: the entries every
  // container of the same content gives.
  ftRelease();
  ASSERT_NE(ftGetObjectMap("c"), nullptr);
  ASSERT_TRUE(ftOpenZipFile("c")->Store(true, true));
  // The baseline is taken after a reload because loading fills the catalogue in file order, which
  // can change the order in which objects are written. `built` may thus differ from it with the
  // same content.
  std::vector<std::string> written;
  ASSERT_TRUE(entries_as_libzip_reads_them("c.wfz", written));
  struct Method {
    zip_int32_t method;
    zip_uint32_t level;
  };
  // Level 0 selects the default level of the method.
  for (const Method m : {Method{ZIP_CM_DEFLATE, 1}, Method{ZIP_CM_DEFLATE, 0}, Method{ZIP_CM_STORE, 0}}) {
    ftRelease();
    int error = 0;
    zip_t* archive = zip_open("c.wfz", ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const char* const names[] = {"$format", "objects/c"};
    for (int i = 0; i < 2; ++i) {
      zip_source_t* source = zip_source_buffer(archive, built[i].data(), built[i].size(), 0);
      const zip_int64_t index = zip_file_add(archive, names[i], source, 0);
      ASSERT_GE(index, 0);
      ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), m.method, m.level), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
    ASSERT_NE(ftGetObjectMap("c"), nullptr) << "method " << m.method << " level " << m.level;
    ASSERT_TRUE(ftOpenZipFile("c")->Store(true, true));
    std::vector<std::string> again;
    ASSERT_TRUE(entries_as_libzip_reads_them("c.wfz", again));
    // Each round packs `built`, loads it and stores it, the same path that gave `written`, so only
    // the compression differs and the entries must match exactly.
    EXPECT_EQ(again, written) << "method " << m.method << " level " << m.level;
  }
}

}  // namespace
