#pragma once
// What commands print on standard output: the choice of text or JSON, JSON
// documents, numbers, and aligned text tables.
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

namespace objstore_tool {

enum class Format { text, json };

// Adds "--format text|json" (default text) to a command that prints data.
void add_format_option(CLI::App& command, Format& format);

// Writes the document on standard output, indented, with a line end.
void print_json(const nlohmann::ordered_json& document);

// The shortest text that reads back as the same number (7.5, 1e+20).
std::string number_text(double number);
// A slot kind as output shows it: "f", "c", "x", or empty when not set.
std::string kind_text(char kind);
// A number as JSON shows it: null for no number.
nlohmann::ordered_json json_number(const std::optional<double>& number);
// A type text as a list of parent names (its line-feed separated elements).
std::vector<std::string> parent_names(const std::string& type);
// "1 object", "3 objects".
std::string count_text(std::size_t count, const char* singular, const char* plural);

// Columns aligned to their widest cell. A cell that holds line feeds spans
// several lines, the other cells of its row staying on the first one. The
// last column is not padded.
class TextTable {
 public:
  void add_row(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }
  void print(std::ostream& out, std::size_t indent = 0) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace objstore_tool
