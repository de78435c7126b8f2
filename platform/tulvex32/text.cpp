// Text and number services. Numbers are read and written in the C locale
// whatever locale the host process has set.
#include <locale.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "tulvex32/services.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Created on first use and kept for the life of the process, so each formatting call only has to
// switch to it.
locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Accepts [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits].
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "+" do not.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

extern "C" {

char* text_remove_initial_and_trailing_blanks(char* text) {
  if (text == nullptr) return nullptr;
  // Unlike is_blank, this leaves line feeds alone, so a trailing "\n" also protects the blanks
  // before it.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  std::size_t length = std::strlen(text);
  std::size_t start = 0;
  while (start < length && blank(text[start])) ++start;
  while (length > start && blank(text[length - 1])) --length;
  // Source and target overlap, which memmove allows and memcpy does not. For "  ab " start is 2
  // and length 4, so two characters move to the front.
  if (start > 0) std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
  return text;
}

void text_to_lower_new(const char* from, char* to, size_t capacity) {
  if (to == nullptr || capacity == 0) return;
  std::size_t i = 0;
  if (from != nullptr) {
    // Stops one character early to keep room for the terminator; longer text is cut.
    for (; from[i] != '\0' && i + 1 < capacity; ++i) {
      char c = from[i];
      to[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  to[i] = '\0';
}

// Returns 0 on success and 1 on failure, and `*number` is written only on success. A null `number`
// makes this a plain check of the text.
int convert_todouble(const char* text, double* number) {
  if (text == nullptr) return 1;
  std::string_view s(text);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  // The check comes before from_chars because that would also accept words such as "inf" and
  // "nan".
  if (!is_decimal_number(s)) return 1;
  bool negative = false;
  // from_chars takes no leading '+', so the sign is removed here and applied to the result.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // A well-formed number outside the range of double, such as "1e999", ends here as a failure.
  if (ec != std::errc() || end != s.data() + s.size()) return 1;
  if (number != nullptr) *number = negative ? -value : value;
  return 0;
}

char* compiler_float_to_string(double number, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return buffer;
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, and
  // it ignores the locale.
  auto [end, ec] = std::to_chars(text, text + sizeof text, number);
  std::size_t length = ec == std::errc() ? static_cast<std::size_t>(end - text) : 0;
  if (length >= capacity) length = capacity - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return buffer;
}

// The comparison is on text, not on value: 1.0e38 is written as "1e+38", so that spelling counts
// as no value while "1e38" does not.
int str_no_value(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char none[32];
  compiler_float_to_string(1.0e38, none, sizeof none);
  return std::strcmp(text, none) == 0 ? 1 : 0;
}

int ft_format_number(char* buffer, size_t capacity, const char* format, double number) {
  if (buffer == nullptr || capacity == 0 || format == nullptr) return -1;
  // Only formats with one floating conversion (and "%%") are taken.
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0123456789.", *p) != nullptr) ++p;
    // Refusing everything else keeps the format in step with the single double passed below: "%d"
    // would read the wrong type and "%*f" a further argument.
    if (*p == '\0' || std::strchr("fFeEgGaA", *p) == nullptr) return -1;
    ++conversions;
  }
  if (conversions != 1) return -1;
  // uselocale changes the calling thread only, so other threads of the host keep their locale; the
  // previous one must be put back before returning.
  locale_t previous = uselocale(c_locale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int length = std::snprintf(buffer, capacity, format, number);
#pragma GCC diagnostic pop
  uselocale(previous);
  // snprintf returns the length it needed, so a value equal to the capacity already means a cut
  // text. An empty buffer is left rather than a number missing its last digits.
  if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
    buffer[0] = '\0';
    return -1;
  }
  return length;
}

}  // extern "C"
