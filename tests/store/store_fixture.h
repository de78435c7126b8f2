#pragma once
// A test fixture for the current store: a fresh working directory, no loaded
// containers, and an object file "f" made in memory.
#include <string>
#include <vector>

#include "objstore/current_store.h"
#include "support/test_support.h"
#include "tulvex32/container.h"
#include "tulvex32/services.h"

namespace storetest {

class StoreTest : public testsupport::InScratchDir {
 protected:
  void SetUp() override {
    ftRelease();
    m_set_message_handler(&StoreTest::collect, &messages_);
    ASSERT_EQ(_zq_ld_22("f"), 1);
  }
  void TearDown() override {
    ftRelease();
    m_set_message_handler(nullptr, nullptr);
  }
  static void collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  }

  // Reads with form 3 (all) and no inheritance.
  struct Value {
    int result;
    std::string text;
    std::string kind;
    double number;
  };
  static Value read_all(const char* object, const char* slot, const char* mode = "") {
    return read_in("f", object, slot, mode);
  }
  static Value read_in(const char* file, const char* object, const char* slot, const char* mode = "") {
    Value v{0, {}, {}, 0};
    char text[6144] = "untouched";
    char kind[2] = "?";
    double number = -1;
    v.result = _zq_ld_8(file, object, slot, text, kind, &number, mode);
    v.text = text;
    v.kind = kind;
    v.number = number;
    return v;
  }

  std::vector<std::string> messages_;
};

}  // namespace storetest
