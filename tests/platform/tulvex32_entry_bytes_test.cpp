// The bytes of a container's entries, against fixtures written by an earlier
// build: the catalogue's storage may change, the bytes written may not. A
// fixture is the uncompressed content of each entry, in archive order, as
// hex; archive headers are not compared (they hold the time of the write).
#include <zip.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tulvex32/container.h"

namespace {

// Every kind of piece the entry format knows: types present, empty and
// absent, entries without object or slot, an object without slot catalogue,
// slots with and without text, kind and number, appended texts, a name that
// sorts before the letters, and names and texts of any bytes.
void fill(FTZipFile& zip) {
  FTObjectMap* a = zip.SetDOFile("fixture");
  auto add = [&](const char* name, const char* type) {
    auto* o = new FTObject(a);
    if (type != nullptr) o->SetType(type, false);
    a->Put(name, o);
    return o;
  };
  FTObject* pump = add("Pump", "Machine\nDevice");
  FTSlotMap* s = pump->GetSlotMap();
  auto* flow = new FTSlot(s);
  flow->SetNumber(2.5);
  flow->SetKind('f');
  s->Put("flow", flow);
  auto* note = new FTSlot(s);
  note->SetText("first", false);
  note->SetText("second", true);
  note->SetKind('x');
  s->Put("Note", note);
  s->Put("bare", new FTSlot(s));
  s->Put("no_slot", nullptr);
  auto* loaded = new FTSlot(s);
  loaded->AssignText("loaded", 6);
  loaded->SetKind('c');
  s->Put("_under", loaded);
  auto* empty = new FTSlot(s);
  empty->SetText("", false);
  empty->SetNumber(-0.0);
  s->Put("Empty", empty);
  add("Machine", nullptr);
  add("Device", "");
  a->Put("NoObject", nullptr);
  FTObject* bare = add("Bare", "x");
  delete bare->slots;
  bare->slots = nullptr;
  for (int i = 0; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Part%02d", i);
    FTObject* o = add(name, "Machine");
    auto* n = new FTSlot(o->GetSlotMap());
    n->SetNumber(i * 1.5);
    n->SetKind('f');
    o->GetSlotMap()->Put("n", n);
  }
  FTObjectMap* b = zip.SetDOFile("sp ace%\x01");
  auto* o = new FTObject(b);
  o->SetType("T\xe9", false);
  b->Put("\xff\x80", o);
}

// As written when made.
const std::vector<std::pair<std::string, std::string>> kMade = {
    {"$format",
     "6f626a73746f726520636f6e7461696e65722032"},
    {"objects/sp ace%25%01",
     "4f424a46010000000100000002000000ff80070200000054e900000000"},
    {"objects/fixture",
     "4f424a4601000000110000000600000050617274303807070000004d616368696e6501000000010000006e0d66000000"
     "0000002840070000004d616368696e6505000000000400000050756d70070e0000004d616368696e650a446576696365"
     "06000000060000005f756e64657207060000006c6f616465646304000000626172650105000000456d7074791b000000"
     "00000000000000008004000000666c6f770d660000000000000440070000006e6f5f736c6f7400040000004e6f746517"
     "0c00000066697273740a7365636f6e64780600000050617274303307070000004d616368696e6501000000010000006e"
     "0d660000000000001240060000004465766963650700000000000000000600000050617274313107070000004d616368"
     "696e6501000000010000006e0d6600000000008030400600000050617274303207070000004d616368696e6501000000"
     "010000006e0d6600000000000008400600000050617274303907070000004d616368696e6501000000010000006e0d66"
     "0000000000002b40080000004e6f4f626a65637400040000004261726503010000007806000000506172743037070700"
     "00004d616368696e6501000000010000006e0d6600000000000025400600000050617274303007070000004d61636869"
     "6e6501000000010000006e0d6600000000000000000600000050617274313007070000004d616368696e650100000001"
     "0000006e0d660000000000002e400600000050617274303107070000004d616368696e6501000000010000006e0d6600"
     "0000000000f83f0600000050617274303407070000004d616368696e6501000000010000006e0d660000000000001840"
     "0600000050617274303507070000004d616368696e6501000000010000006e0d660000000000001e4006000000506172"
     "74303607070000004d616368696e6501000000010000006e0d660000000000002240"},
};

// As written after the file was loaded: the object catalogues were filled in
// the order of the file, so their hash maps have their own order now.
const std::vector<std::pair<std::string, std::string>> kLoaded = {
    {"$format",
     "6f626a73746f726520636f6e7461696e65722032"},
    {"objects/fixture",
     "4f424a4601000000110000000600000050617274303607070000004d616368696e6501000000010000006e0d66000000"
     "00000022400600000050617274303507070000004d616368696e6501000000010000006e0d660000000000001e400600"
     "000050617274303407070000004d616368696e6501000000010000006e0d660000000000001840060000005061727430"
     "3807070000004d616368696e6501000000010000006e0d660000000000002840070000004d616368696e650500000000"
     "0400000050756d70070e0000004d616368696e650a44657669636506000000060000005f756e64657207060000006c6f"
     "616465646304000000626172650105000000456d7074791b00000000000000000000008004000000666c6f770d660000"
     "000000000440070000006e6f5f736c6f7400040000004e6f7465170c00000066697273740a7365636f6e647806000000"
     "50617274303307070000004d616368696e6501000000010000006e0d6600000000000012400600000044657669636507"
     "00000000000000000600000050617274313107070000004d616368696e6501000000010000006e0d6600000000008030"
     "400600000050617274303207070000004d616368696e6501000000010000006e0d660000000000000840060000005061"
     "7274303907070000004d616368696e6501000000010000006e0d660000000000002b40080000004e6f4f626a65637400"
     "04000000426172650301000000780600000050617274303707070000004d616368696e6501000000010000006e0d6600"
     "000000000025400600000050617274303007070000004d616368696e6501000000010000006e0d660000000000000000"
     "0600000050617274303107070000004d616368696e6501000000010000006e0d66000000000000f83f06000000506172"
     "74313007070000004d616368696e6501000000010000006e0d660000000000002e40"},
    {"objects/sp ace%25%01",
     "4f424a46010000000100000002000000ff80070200000054e900000000"},
};

// The entries of the archive at `path`: name and content as hex.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string content(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (file != nullptr) {
      zip_fread(file, content.data(), content.size());
      zip_fclose(file);
    }
    std::string hex;
    for (unsigned char c : content) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", c);
      hex += pair;
    }
    entries.emplace_back(st.name, hex);
  }
  zip_discard(archive);
  return entries;
}

class EntryBytes : public testsupport::InScratchDir {
 protected:
  void SetUp() override { ftRelease(); }
  void TearDown() override { ftRelease(); }
};

TEST_F(EntryBytes, AreThoseOfTheFixturesWhenMadeAndWhenLoadedAndWrittenAgain) {
  {
    FTZipFile zip("fixture.wfz");
    zip.CreateRootMap();
    fill(zip);
    ASSERT_TRUE(zip.Store(true, true));
  }
  EXPECT_EQ(entries_of("fixture.wfz"), kMade);
  // Loaded (into the catalogue's arena) and written again.
  {
    FTZipFile zip("fixture.wfz");
    ASSERT_TRUE(zip.Read(true));
    ASSERT_TRUE(zip.Store(true, true));
  }
  EXPECT_EQ(entries_of("fixture.wfz"), kLoaded);
}

// The pieces of a loaded object file lie in its arena; changing, replacing
// and destroying them works as for pieces made one by one (the sanitized
// build checks that nothing is freed that was not allocated alone).
TEST_F(EntryBytes, LoadedPiecesChangeAndGoLikeAnyOther) {
  {
    FTZipFile zip("fixture.wfz");
    zip.CreateRootMap();
    fill(zip);
    ASSERT_TRUE(zip.Store(true, true));
  }
  FTZipFile zip("fixture.wfz");
  ASSERT_TRUE(zip.Read(true));
  FTObjectMap* objects = zip.GetFileMap()->Find("fixture");
  ASSERT_NE(objects, nullptr);
  FTObject* pump = objects->find("Pump")->second;
  FTSlotMap* slots = pump->slots;
  ASSERT_NE(slots, nullptr);
  FTSlot* note = ftGetSlot(slots, "NOTE");
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(note->GetText(), "first\nsecond");
  ASSERT_TRUE(note->SetText("third", true));
  EXPECT_STREQ(note->GetText(), "first\nsecond\nthird");
  ASSERT_TRUE(ftGetSlot(slots, "_under")->AssignText("again", 5));
  ASSERT_TRUE(pump->SetType("\nMore", true));
  EXPECT_STREQ(pump->GetType(), "Machine\nDevice\nMore");
  // Replaced, removed, added and destroyed from outside.
  auto* flow = new FTSlot(slots);
  flow->SetNumber(7);
  ASSERT_TRUE(slots->Put("FLOW", flow));
  EXPECT_EQ(ftGetSlot(slots, "flow")->GetNumber(), 7);
  slots->Remove(slots->find("bare"));
  ASSERT_NE(ftAddSlot(slots, "added"), nullptr);
  ASSERT_NE(ftAddSlot(slots, "no_slot"), nullptr);
  std::vector<std::string> names;
  for (const auto& [name, slot] : *slots) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"_under", "added", "Empty", "flow", "no_slot", "Note"}));
  FTObject* part = objects->find("Part03")->second;
  delete part->slots;
  part->slots = nullptr;
  EXPECT_NE(part->GetSlotMap(), nullptr);
  objects->Remove(objects->find("Part04"));
  ASSERT_TRUE(objects->Put("Part05", new FTObject(objects)));
  EXPECT_EQ(objects->find("Part05")->second->slots->size(), 0u);
  // Written again, the changes are there; then all goes at once.
  ASSERT_TRUE(zip.Store(true, true));
  objects->Clear();
  EXPECT_TRUE(objects->empty());
  FTZipFile again("fixture.wfz");
  ASSERT_TRUE(again.Read(true));
  FTObjectMap* read = again.GetFileMap()->Find("fixture");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->count("Part04"), 0u);
  EXPECT_STREQ(ftGetSlot(read->find("Pump")->second->slots, "note")->GetText(), "first\nsecond\nthird");
  EXPECT_STREQ(ftGetSlot(read->find("Pump")->second->slots, "_under")->GetText(), "again");
}

}  // namespace
