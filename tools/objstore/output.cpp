/*
 * Turns values into the text or JSON that commands print. The --format callback stores the choice
 * while the command line is parsed and also switches JSON errors on or off, which main consults
 * when a command fails. Tables are built in two steps: add_row only stores cells, and print
 * measures all rows before it writes the first, since a late row can widen a column. Cells are
 * split at line feeds and measured in characters, not bytes.
 */
#include "output.h"

#include <algorithm>
#include <iostream>

#include "errors.h"
#include "tulvex32/services.h"

namespace objstore_tool {

// The callback keeps a reference to format, which must therefore outlive the parse. Without the
// option it does not run, and the caller's initial value stands.
void add_format_option(CLI::App& command, Format& format) {
  command
      .add_option_function<std::string>(
          "--format",
          [&format](const std::string& value) {
            format = value == "json" ? Format::json : Format::text;
            set_json_errors(format == Format::json);
          },
          "Output format: text (default) or json")
      ->check(CLI::IsMember({"text", "json"}))
      ->option_text("text|json");
}

void print_json(const nlohmann::ordered_json& document) {
  // Texts of the store are bytes; invalid UTF-8 is replaced rather than
  // making the whole document fail.
  std::cout << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string number_text(double number) {
  char buffer[32];
  return compiler_float_to_string(number, buffer, sizeof buffer);
}

std::string kind_text(char kind) { return kind == 0 ? std::string() : std::string(1, kind); }

// A value that is not finite is passed on as it is, and the JSON library writes it as null too.
nlohmann::ordered_json json_number(const std::optional<double>& number) {
  if (!number) return nullptr;
  return *number;
}

// "a\nb" gives two names and "a\n" gives "a" and an empty one. An empty text gives no name at all,
// unlike lines_of below.
std::vector<std::string> parent_names(const std::string& type) {
  std::vector<std::string> names;
  if (type.empty()) return names;
  std::size_t start = 0;
  while (true) {
    std::size_t end = type.find('\n', start);
    names.push_back(type.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

std::string count_text(std::size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

namespace {

// Characters a terminal shows: UTF-8 continuation bytes take no column.
std::size_t display_width(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Returns at least one line, even for an empty cell.
std::vector<std::string> lines_of(const std::string& cell) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = cell.find('\n', start);
    lines.push_back(cell.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

void TextTable::add_row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

void TextTable::print(std::ostream& out, std::size_t indent) const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // Rows may differ in length, so the widths grow to the longest.
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t column = 0; column < row.size(); ++column) {
      for (const auto& line : lines_of(row[column])) widths[column] = std::max(widths[column], display_width(line));
    }
  }
  for (const auto& row : rows_) {
    std::vector<std::vector<std::string>> cells;
    std::size_t height = 1;
    for (const auto& cell : row) {
      cells.push_back(lines_of(cell));
      height = std::max(height, cells.back().size());
    }
    // The last column that has something on a line ends that line.
    for (std::size_t line = 0; line < height; ++line) {
      // One past the last column with text on this line; stopping there avoids trailing blanks.
      std::size_t last = 0;
      for (std::size_t column = 0; column < cells.size(); ++column) {
        if (line < cells[column].size() && !cells[column][line].empty()) last = column + 1;
      }
      std::string text(indent, ' ');
      for (std::size_t column = 0; column < last; ++column) {
        const std::string piece = line < cells[column].size() ? cells[column][line] : std::string();
        text += piece;
        // Pads to the column width plus a gap of two: width 6 and "ab" give 4 + 2 blanks. The
        // widths were measured from these same cells, so the unsigned subtraction cannot wrap.
        if (column + 1 < last) text.append(widths[column] - display_width(piece) + 2, ' ');
      }
      out << text << '\n';
    }
  }
}

}  // namespace objstore_tool
