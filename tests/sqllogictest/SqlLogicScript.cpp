// Parsing SQL logic test scripts.
#include "tests/sqllogictest/SqlLogicScript.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orrivane::sqllogic {

namespace {

// A kept script line (neither a comment nor blank) with its 1-based position among all physical
// lines, so records and errors can name where they came from.
struct TLine {
  int Number;
  std::string Text;
};

// Splitting by stream extraction drops leading and trailing white space, so a blank line gives an
// empty vector; Record relies on receiving only non-blank lines for words[0] to exist.
std::vector<std::string> Words(const std::string& Line) {
  std::vector<std::string> words;
  std::istringstream in(Line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A line without words: only the white space that splits words (the C
// locale's, vertical tabs and form feeds too), so no record starts with one.
bool IsBlank(const std::string& Line) { return Line.find_first_not_of(" \t\n\v\f\r") == std::string::npos; }

// Holds only the script name for messages; ParseSqlLogicScript calls Record once per block of
// lines it gathered between blank lines.
class TParser {
 public:
  TParser(const std::string& Name) : FName(Name) {}

  // Builds "<Name>:<line>: <what>", e.g. "s:4: unknown record \"select\"".
  [[noreturn]] void Fail(int Line, const std::string& What) const {
    throw std::runtime_error(FName + ":" + std::to_string(Line) + ": " + What);
  }

  // One record from its lines (comments removed, at least one line).
  TSqlLogicRecord Record(const std::vector<TLine>& Lines) const {
    TSqlLogicRecord record{};
    record.Line = Lines.front().Number;
    size_t at = 0;
    std::vector<std::string> words = Words(Lines[at].Text);
    // Condition lines are consumed from the front of the block in order; words after the engine
    // name are ignored, and each condition must be followed by another line of the same block.
    while (words[0] == "skipif" || words[0] == "onlyif") {
      if (words.size() < 2) Fail(Lines[at].Number, "\"" + words[0] + "\" names no engine");
      record.Conditions.push_back({words[0] == "onlyif", words[1]});
      // After the increment `at` is one past the block, so the error names the condition's own
      // line: "# note\nonlyif sqlite" fails at 2.
      if (++at == Lines.size()) Fail(Lines[at - 1].Number, "a condition without a record");
      words = Words(Lines[at].Text);
    }
    // Errors below name the kind line, which follows any conditions, while record.Line keeps the
    // block's first line (a skipif line included).
    const int line = Lines[at].Number;
    const std::string& kind = words[0];
    if (kind == "statement") {
      if (words.size() < 2 || (words[1] != "ok" && words[1] != "error"))
        Fail(line, "\"statement\" is followed by neither \"ok\" nor \"error\"");
      record.Kind = words[1] == "ok" ? TSqlLogicRecord::TKind::StatementOk : TSqlLogicRecord::TKind::StatementError;
      // Statement SQL is every line after the kind line; words after "ok" or "error" are ignored.
      record.Sql = Join(Lines, at + 1, Lines.size());
      if (record.Sql.empty()) Fail(line, "a statement without SQL");
    } else if (kind == "query") {
      record.Kind = TSqlLogicRecord::TKind::Query;
      Query(words, line, record);
      size_t end = at + 1;
      while (end < Lines.size() && Lines[end].Text != "----") ++end;
      record.Sql = Join(Lines, at + 1, end);
      if (record.Sql.empty()) Fail(line, "a query without SQL");
      // Expected values are taken verbatim, one per line, leading spaces included.
      for (size_t i = end + 1; i < Lines.size(); ++i) record.Expected.push_back(Lines[i].Text);
    } else if (kind == "halt") {
      record.Kind = TSqlLogicRecord::TKind::Halt;
    } else if (kind == "hash-threshold") {
      record.Kind = TSqlLogicRecord::TKind::HashThreshold;
      const std::string value = words.size() > 1 ? words[1] : "";
      // from_chars rejects "ten", "8x", a leading "+" and values beyond int; "-1" parses and is
      // refused by the sign check.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), record.Threshold);
      if (value.empty() || error != std::errc() || end != value.data() + value.size() || record.Threshold < 0)
        Fail(line, "\"hash-threshold\" needs a number of values, not \"" + value + "\"");
    } else {
      Fail(line, "unknown record \"" + kind + "\"");
    }
    return record;
  }

 private:
  // Words[1] is never empty, so the type check always sees at least one letter; a missing sort
  // word leaves the default NoSort, and words after the label are ignored.
  void Query(const std::vector<std::string>& Words, int Line, TSqlLogicRecord& Record) const {
    if (Words.size() < 2) Fail(Line, "a query without its column types");
    Record.Types = Words[1];
    if (Record.Types.find_first_not_of("TIR") != std::string::npos)
      Fail(Line, "column types \"" + Record.Types + "\" are not all of T, I and R");
    if (Words.size() > 2) {
      if (Words[2] == "nosort") Record.Sort = TSortMode::NoSort;
      else if (Words[2] == "rowsort") Record.Sort = TSortMode::RowSort;
      else if (Words[2] == "valuesort") Record.Sort = TSortMode::ValueSort;
      else Fail(Line, "unknown sort mode \"" + Words[2] + "\"");
    }
    if (Words.size() > 3) Record.Label = Words[3];
  }

  // Joins lines [From, To) with "\n" and no trailing newline; From == To gives "", which callers
  // report as missing SQL.
  static std::string Join(const std::vector<TLine>& Lines, size_t From, size_t To) {
    std::string text;
    for (size_t i = From; i < To; ++i) {
      if (i > From) text += '\n';
      text += Lines[i].Text;
    }
    return text;
  }

  // A reference to the caller's name, so a TParser must not outlive the string it was built from.
  const std::string& FName;
};

}  // namespace

// `at <= size` reads a last line without a newline, and text ending in "\n" yields one extra empty
// line that flushes the last record. Example "a\nb": "a" at 0, "b" at 2, then at 4 stops.
TSqlLogicScript ParseSqlLogicScript(std::string_view Text, const std::string& Name) {
  TParser parser(Name);
  TSqlLogicScript script{Name, {}};
  std::vector<TLine> record;
  int number = 0;
  size_t at = 0;
  while (at <= Text.size()) {
    size_t end = Text.find('\n', at);
    if (end == std::string_view::npos) end = Text.size();
    std::string line(Text.substr(at, end - at));
    at = end + 1;
    // Every physical line is counted, comments and blanks included, so numbers match the file.
    ++number;
    // Removes one trailing "\r" so CRLF scripts parse like LF ones; a lone "\r" line becomes empty
    // and so blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comment lines are dropped before the blank check, so they neither end a record nor enter it;
    // "#" must be the first character.
    if (!line.empty() && line[0] == '#') continue;
    if (IsBlank(line)) {
      if (!record.empty()) script.Records.push_back(parser.Record(record));
      record.clear();
    } else {
      record.push_back({number, std::move(line)});
    }
  }
  // Flushes a final record not followed by a blank line.
  if (!record.empty()) script.Records.push_back(parser.Record(record));
  return script;
}

TSqlLogicScript LoadSqlLogicScript(const std::string& FileName) {
  // Binary mode passes bytes unchanged; the parser strips "\r" itself.
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw std::runtime_error(FileName + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseSqlLogicScript(text.str(), FileName);
}

}  // namespace orrivane::sqllogic
