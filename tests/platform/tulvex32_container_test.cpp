// Container files made by hand: what this build does not know is refused,
// reported once, and never overwritten.
#include <zip.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace {

void write_archive(const char* path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, 0), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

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
    m_set_message_handler([](const char* m, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(m); },
                          &messages_);
  }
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
  const Case cases[] = {
      {"newer container format", {{"$format", "objstore container 2"}, {"objects/c", entry_header(1, 0)}}},
      {"newer entry version", {{"$format", format}, {"objects/c", entry_header(2, 0)}}},
      {"no format entry", {{"objects/c", entry_header(1, 0)}}},
      {"unknown entry", {{"$format", format}, {"objects/c", entry_header(1, 0)}, {"extra", "?"}}},
      {"object count past the end", {{"$format", format}, {"objects/c", entry_header(1, 5)}}},
      {"trailing bytes", {{"$format", format}, {"objects/c", entry_header(1, 0) + "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ftRelease();
    messages_.clear();
    write_archive("c.wfz", c.entries);
    auto before = testsupport::read_bytes("c.wfz");
    EXPECT_EQ(ftGetObjectMap("c"), nullptr);
    EXPECT_EQ(ftHasZipFile("c"), 0);
    EXPECT_EQ(messages_.size(), 1u);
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
  EXPECT_NE(ftGetObjectMap("D"), nullptr);  // a second object file of the same container
  EXPECT_EQ(ftOpenZipFile("c"), ftOpenZipFile("d"));
}

TEST_F(Containers, ContainersAreListedByDirectory) {
  EXPECT_EQ(ftGetDirectoryList(), nullptr);
  ftCreateFile("one");
  ftCreateFile("two");
  const FTDirectoryList* dirs = ftGetDirectoryList();
  ASSERT_NE(dirs, nullptr);
  ASSERT_EQ(dirs->size(), 1u);
  const FTZipFileList* zips = ftGetZipFileList(dirs->begin()->first.c_str());
  ASSERT_NE(zips, nullptr);
  EXPECT_EQ(zips->size(), 2u);
  EXPECT_EQ(zips->at("one")->GetDirtyflag(), 1);
  EXPECT_EQ(ftGetZipFileList("/no/such/directory"), nullptr);
}

}  // namespace
