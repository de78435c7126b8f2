// objstore diff A B: what differs between two object files of any store.
#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"
#include "file_diff.h"
#include "legacy_set.h"
#include "location.h"
#include "output.h"
#include "value_output.h"
#include "whole_file.h"

using json = nlohmann::ordered_json;

namespace objstore_tool {

namespace {

struct DiffOptions {
  std::string a;
  std::string b;
  bool inherit = false;
  Format format = Format::text;
};

const char* kind_name(FileDifference::Kind kind) {
  switch (kind) {
    case FileDifference::Kind::object_only_in_a:
      return "object only in a";
    case FileDifference::Kind::object_only_in_b:
      return "object only in b";
    case FileDifference::Kind::type_changed:
      return "type changed";
    case FileDifference::Kind::slot_only_in_a:
      return "slot only in a";
    case FileDifference::Kind::slot_only_in_b:
      return "slot only in b";
    case FileDifference::Kind::slot_changed:
      return "slot changed";
  }
  return "";
}

json difference_json(const FileDifference& d) {
  json row{{"change", kind_name(d.kind)}, {"object", d.object}};
  if (d.kind == FileDifference::Kind::type_changed) {
    row["type_a"] = d.type_a;
    row["type_b"] = d.type_b;
  }
  if (!d.slot.empty() || d.slot_a || d.slot_b) {
    row["slot"] = d.slot;
    row["a"] = d.slot_a ? slot_json(*d.slot_a) : json(nullptr);
    row["b"] = d.slot_b ? slot_json(*d.slot_b) : json(nullptr);
  }
  if (d.kind == FileDifference::Kind::slot_changed) row["fields"] = d.fields;
  return row;
}

json side_json(const std::string& given, const WholeFile& file) {
  return {{"file", given},
          {"store", file.store},
          {"object_file", file.object_file},
          {"objects", file.contents.objects.size()},
          {"slots", file.contents.slot_count()}};
}

int run_diff(const DiffOptions& options) {
  WholeFile a = read_whole_file(locate(options.a));
  WholeFile b = read_whole_file(locate(options.b));
  if (options.inherit) {
    a.contents = with_inherited_slots(a.contents);
    b.contents = with_inherited_slots(b.contents);
  }
  const std::vector<FileDifference> differences = diff_snapshots(a.contents, b.contents);
  if (options.format == Format::json) {
    json rows = json::array();
    for (const auto& d : differences) rows.push_back(difference_json(d));
    print_json({{"a", side_json(options.a, a)},
                {"b", side_json(options.b, b)},
                {"inherit", options.inherit},
                {"equal", differences.empty()},
                {"differences", std::move(rows)}});
  } else {
    const std::string a_label = quoted(options.a);
    const std::string b_label = quoted(options.b);
    for (const auto& d : differences) std::cout << describe_difference(d, a_label, b_label) << '\n';
    std::cout << count_text(differences.size(), "difference", "differences") << " between " << a_label << " ("
              << count_text(a.contents.objects.size(), "object", "objects") << ") and " << b_label << " ("
              << count_text(b.contents.objects.size(), "object", "objects") << ")"
              << (options.inherit ? ", inherited slots included" : "") << '\n';
  }
  return differences.empty() ? 0 : static_cast<int>(ExitCode::problems);
}

}  // namespace

Command add_diff_command(CLI::App& root) {
  auto options = std::make_shared<DiffOptions>();
  CLI::App* app = root.add_subcommand(
      "diff", "Compare two object files of any store: objects, types and slots (kind, number, text)");
  const char* what =
      "An object file: a container file dir/N.wfz (or dir/N), or a legacy file set dir/N (its member files dir/N.d01 "
      ".. dir/N.d05)";
  app->add_option("A", options->a, what)->type_name("")->required();
  app->add_option("B", options->b, what)->type_name("")->required();
  app->add_flag("--inherit", options->inherit,
                "Compare what inheriting reads give: each object's slots and those it inherits from its parents");
  add_format_option(*app, options->format);
  app->footer(std::string(kLegacyUpgradeNote) + "\n\n" + kExitCodeHelp);
  return {app, [options] { return run_diff(*options); }};
}

}  // namespace objstore_tool
