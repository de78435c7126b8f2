/*
 * Runs the library's check on a legacy file set and presents the result as text or JSON.
 * legacy_base() turns a located path into the base path that check_set() passes to the library.
 * The verdict and report it returns then go to print_check_text() or check_json(). The text form
 * leaves out the table for an unreadable set and some lines whose count is zero, while the JSON
 * form writes its fields whatever their values.
 */
#include "set_check.h"

#include <iostream>

#include "errors.h"
#include "output.h"

using json = nlohmann::ordered_json;

namespace objstore_tool {

// Returns only for a legacy set; the other kinds end in fail_usage(), which does not return. The
// command name serves only the message.
std::string legacy_base(const Location& where, const char* command) {
  switch (where.kind) {
    case PathKind::legacy_set:
      return where.file.string();
    case PathKind::container:
      fail_usage(quoted(where.given) + " is a container file; " + command + " works on legacy file sets (dir/N)");
    case PathKind::directory:
      fail_usage(quoted(where.given) + " is a directory; give a legacy file set (dir/N)");
    case PathKind::missing:
      break;
  }
  fail_usage("no legacy file set " + quoted(where.given) + " (no member file " + where.given + ".d01 .. .d05)");
}

// The library fills the report in place and returns the verdict separately. They are kept together
// because both output forms need the two.
SetCheck check_set(const std::string& base) {
  SetCheck check;
  check.verdict = objstore_check_file_set(base.c_str(), &check.report);
  return check;
}

const char* verdict_name(int verdict) {
  switch (verdict) {
    case OBJSTORE_CHECK_SOUND:
      return "sound";
    case OBJSTORE_CHECK_DAMAGED:
      return "damaged";
    // A value other than the two above also reads as unreadable, so an unexpected verdict is not
    // shown as sound.
    default:
      return "unreadable";
  }
}

namespace {

// Drops the empty piece after a final line feed: "a\nb\n" gives "a" and "b", and an empty text
// gives no lines. Empty lines in between are kept. The text must end with a null character.
std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

json counts_json(const objstore_check_counts& c) {
  return {{"records", c.records},   {"live", c.live},
          {"deleted", c.deleted},   {"reachable_by_key", c.reachable},
          {"keys", c.keys},         {"keys_pointing_at_nothing", c.keys_dangling},
          {"keys_of_deleted_records", c.keys_deleted}, {"damaged_records", c.damaged}};
}

// The order of these cells must match the header row in print_check_text(), where the key count
// stands before the records found by key.
std::vector<std::string> counts_row(const char* what, const objstore_check_counts& c) {
  return {what,
          std::to_string(c.records),
          std::to_string(c.live),
          std::to_string(c.deleted),
          std::to_string(c.keys),
          std::to_string(c.reachable),
          std::to_string(c.keys_dangling),
          std::to_string(c.damaged)};
}

}  // namespace

void print_check_text(const std::string& shown, const SetCheck& check) {
  const objstore_check_report& r = check.report;
  std::cout << shown << ": " << verdict_name(check.verdict);
  if (r.version != 0) std::cout << " (version " << r.version << ")";
  std::cout << '\n';
  // Only the counts depend on the verdict; the findings further down are printed for an unreadable
  // set too.
  if (check.verdict != OBJSTORE_CHECK_UNREADABLE) {
    TextTable table;
    table.add_row({"", "records", "live", "deleted", "keys", "found by key", "keys to nothing", "damaged"});
    table.add_row(counts_row("objects", r.objects));
    table.add_row(counts_row("slots", r.slots));
    table.print(std::cout, 2);
    if (r.orphan_slots != 0) std::cout << "  slots of no live object: " << r.orphan_slots << '\n';
    if (r.duplicate_numbers != 0) std::cout << "  objects with a repeated or unissued number: " << r.duplicate_numbers << '\n';
    // The table has no column for these, so both kinds are added up on one line: 2 for objects and
    // 1 for slots print as 3.
    if (r.objects.keys_deleted + r.slots.keys_deleted != 0) {
      std::cout << "  keys of deleted records: " << r.objects.keys_deleted + r.slots.keys_deleted
                << " (they go when the set is next closed after a change)\n";
    }
  }
  const std::vector<std::string> findings = lines_of(r.findings);
  if (!findings.empty()) {
    std::cout << "  findings:\n";
    for (const auto& line : findings) std::cout << "    " << line << '\n';
  }
}

// Unlike the text form, this keeps the deleted-record keys of objects and slots apart, and adds
// the engine status and the findings count.
json check_json(const SetCheck& check) {
  const objstore_check_report& r = check.report;
  return {{"verdict", verdict_name(check.verdict)},
          {"version", r.version},
          {"objects", counts_json(r.objects)},
          {"slots", counts_json(r.slots)},
          {"orphan_slots", r.orphan_slots},
          {"repeated_or_unissued_numbers", r.duplicate_numbers},
          {"first_engine_status", r.first_engine_status},
          {"findings_count", r.findings_count},
          {"findings", lines_of(r.findings)}};
}

}  // namespace objstore_tool
