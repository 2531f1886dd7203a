// Rendering, sorting and hashing query results.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "tests/sqllogictest/SqlLogicResult.h"

#include <cryptopp/md5.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <regex>

namespace orrivane::sqllogic {

namespace {

// Prints one value by a printf pattern into a small buffer. Value is auto, so each caller must
// pass the type its pattern expects, hence the unsigned cast for "%02x".
std::string Format(const char* Pattern, auto Value) {
  char text[64];
  std::snprintf(text, sizeof text, Pattern, Value);
  return text;
}

std::string RenderInteger(int64_t Value) { return Format("%" PRId64, Value); }
std::string RenderReal(double Value) { return Format("%.3f", Value); }

// A real in an integer column, cut toward zero; one beyond the 64-bit range
// shows the bound on its side (NaN shows 0), since no cast could hold it.
std::string RenderRealAsInteger(double Value) {
  if (std::isnan(Value)) return RenderInteger(0);
  // As a double the literal rounds to 2^63, so every real at or above it is out of cast range.
  // 1e38 lands here and shows 9223372036854775807.
  if (Value >= 9223372036854775807.0) return RenderInteger(std::numeric_limits<int64_t>::max());
  if (Value <= -9223372036854775808.0) return RenderInteger(std::numeric_limits<int64_t>::min());
  // The cast truncates toward zero: -2.9 shows -2.
  return RenderInteger(static_cast<int64_t>(Value));
}

std::string RenderText(const std::string& Text) {
  if (Text.empty()) return "(empty)";
  std::string shown = Text;
  // The unsigned cast makes bytes from 0x80 up count as non-ASCII, so each byte of a multi-byte
  // UTF-8 character becomes its own "@".
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '@';
  return shown;
}

const std::regex& HashLinePattern() {
  // It is built once, on first use. Callers use regex_match, so the whole line must have this
  // form, with exactly 32 lower-case hex digits.
  static const std::regex pattern("([0-9]+) values hashing to ([0-9a-f]{32})");
  return pattern;
}

}  // namespace

std::string Md5Hex(const std::string& Data) {
  CryptoPP::Weak::MD5 md5;
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  md5.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(Data.data()), Data.size());
  std::string hex;
  for (CryptoPP::byte b : digest) hex += Format("%02x", static_cast<unsigned>(b));
  return hex;
}

std::string RenderValue(const TSqlValue& Value, char Type) {
  if (std::holds_alternative<std::monostate>(Value)) return "NULL";
  if (const int64_t* integer = std::get_if<int64_t>(&Value))
    return Type == 'R' ? RenderReal(static_cast<double>(*integer)) : RenderInteger(*integer);
  if (const double* real = std::get_if<double>(&Value))
    return Type == 'I' ? RenderRealAsInteger(*real) : RenderReal(*real);
  const std::string& text = std::get<std::string>(Value);
  // strtoll reads the leading integer and gives 0 when there is none: "12abc" gives 12, "abc"
  // gives 0.
  if (Type == 'I') return RenderInteger(std::strtoll(text.c_str(), nullptr, 10));
  if (Type == 'R') return RenderReal(std::strtod(text.c_str(), nullptr));
  return RenderText(text);
}

std::vector<std::string> RenderResult(const std::vector<TSqlRow>& Rows, const std::string& Types, TSortMode Sort) {
  std::vector<std::vector<std::string>> rows;
  for (const TSqlRow& row : Rows) {
    std::vector<std::string> rendered;
    // Types gives one letter per column; the runner checks each row's width before calling.
    for (size_t i = 0; i < row.size(); ++i) rendered.push_back(RenderValue(row[i], Types[i]));
    rows.push_back(std::move(rendered));
  }
  // Sorting compares the rendered texts byte by byte, so "9" sorts after "10".
  if (Sort == TSortMode::RowSort) std::sort(rows.begin(), rows.end());
  // Flattening row by row gives the format's order: every value of the first row, then those of
  // the second.
  std::vector<std::string> values;
  for (auto& row : rows)
    for (auto& value : row) values.push_back(std::move(value));
  // Value sort orders the single values, so rows are broken apart.
  if (Sort == TSortMode::ValueSort) std::sort(values.begin(), values.end());
  return values;
}

std::string HashValues(const std::vector<std::string>& Values) {
  std::string all;
  // Every value, the last one included, ends with a newline before hashing.
  for (const std::string& value : Values) all += value + '\n';
  return Md5Hex(all);
}

std::string HashLine(const std::vector<std::string>& Values) {
  return std::to_string(Values.size()) + " values hashing to " + HashValues(Values);
}

bool ResultMatches(const std::vector<std::string>& Values, const std::vector<std::string>& Expected) {
  if (Values == Expected) return true;
  // A lone expected line counts as a hash only if it has the exact hash form. It must then equal
  // the whole hash line of Values, so the count must agree as well as the digest.
  return Expected.size() == 1 && std::regex_match(Expected[0], HashLinePattern()) && Expected[0] == HashLine(Values);
}

std::string ExpectedHash(const std::vector<std::string>& Expected) {
  std::smatch match;
  // Group 2 is the digest, returned as it stands; the count is not checked.
  if (Expected.size() == 1 && std::regex_match(Expected[0], match, HashLinePattern())) return match[2];
  // Listed lines are hashed the same way, so both forms of one result give the same digest.
  return HashValues(Expected);
}

}  // namespace orrivane::sqllogic
