#pragma once
// The check of a legacy file set (objstore_check_file_set) as check and fix
// run and print it.
#include <string>

#include <nlohmann/json.hpp>

#include "location.h"
#include "objstore/file_set_check.h"
#include "output.h"

namespace objstore_tool {

// What `where` names as the base path of a legacy set: a legacy set, or a
// path whose member files are all missing (the check reports that). Fails
// with exit code 2 for a container file or a directory.
std::string legacy_base(const Location& where, const char* command);

struct SetCheck {
  int verdict = OBJSTORE_CHECK_UNREADABLE;
  objstore_check_report report{};
};

SetCheck check_set(const std::string& base);

// "sound", "damaged", "unreadable".
const char* verdict_name(int verdict);

// The check as text, beginning with "SHOWN: ...", or as a JSON object.
void print_check_text(const std::string& shown, const SetCheck& check);
nlohmann::ordered_json check_json(const SetCheck& check);

}  // namespace objstore_tool
