#pragma once
// A test fixture for the list loaders: a fresh working directory, no loaded
// containers, an object file "f" made in memory, and every message of
// m_printf collected.
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "objstore/list_loaders.h"
#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"
#include "zqlista/zqlista.h"

namespace liststest {

class ListsTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    ftRelease();
    m_set_message_handler(&ListsTest::collect, &messages_);
    ASSERT_EQ(_zq_ld_22("f"), 1);
  }
  void TearDown() override {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  }
  static void collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  }

  // The items of a list handle, in order.
  static std::vector<std::string> items(const ZqList2* list) {
    std::vector<std::string> out;
    for (int i = 0; const char* item = list2_get_item(list, i, nullptr); ++i) out.emplace_back(item);
    return out;
  }
  static ZqList2* make_list(const std::vector<std::string>& texts) {
    ZqList2* list = list2_create();
    for (const auto& text : texts) list2_append_to_end(list, text.c_str(), 0);
    return list;
  }

  static std::string object_file_report(const std::string& tag, const std::string& file, const std::string& object,
                                        const std::string& slot, int error) {
    return "Error '" + tag + "' occurred in processing file '" + file + "'.\n Tag='" + object + "', Name='" + slot +
           "', Error='" + std::to_string(error) + "'.\nAdditional Information=''";
  }
  static std::string list_report(const std::string& tag, const std::string& item) {
    return "Error '" + tag + "' occurred in processing a list.\n Item='" + item + "'\nAdditional Information=''";
  }

  // The slot catalogue of object `object` of "f".
  static FTSlotMap* slots_of(const char* object) { return ftGetSlotMap("f", object); }
  // Takes the slot catalogue away from the object.
  static void drop_slot_catalogue(const char* object) {
    FTObjectMap* objects = ftGetObjectMap("f");
    FTObject* o = objects->find(object)->second;
    delete o->slots;
    o->slots = nullptr;
  }
  // Enters a catalogue entry that holds no slot.
  static void add_entry_without_slot(const char* object, const char* name) {
    slots_of(object)->emplace(strdup(name), nullptr);
  }

  struct Slot {
    std::string text;
    std::string kind;
    double number;
  };
  static Slot read_slot(const char* object, const char* slot) {
    char text[6144] = "";
    char kind[2] = "";
    double number = 0;
    _zq_ld_44("f", object, slot, text, kind, &number, 3);
    return Slot{text, kind, number};
  }

  std::vector<std::string> messages_;
};

struct ListDeleter {
  void operator()(ZqList2* list) const { list2_delete(list); }
};
struct TreeDeleter {
  void operator()(ZqSlotTree* tree) const { slottree_delete(tree); }
};

}  // namespace liststest
