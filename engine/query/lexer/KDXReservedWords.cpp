// The reserved-word table and its lookup.
//
// Every unquoted word of every SQL and filter text is looked up here, so the
// lookup is a binary search over an index of the table sorted by spelling,
// built at compile time: no start-up work and no linear scan.
#include "engine/query/lexer/KDXReservedWords.h"

#include <algorithm>

namespace orrivane {

// Defined constexpr so that the sorted index below can be computed from it at
// compile time; the header's declaration gives it external linkage.
constexpr std::array<std::string_view, SQLReservedWordCount> SQLReservedWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH",
    "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT",
    "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING",
    "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS",
    "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE",
    "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
    "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY",
    "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT",
    "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION",
    "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",
    "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
    "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TOP", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD",
    "BLOBBLOCKSIZE", "BLOBCOMPRESSIONMODE", "BLOBCOMPRESSIONALGORITHM", "LASTAUTOINC", "MODIFY",
    "NEW", "INDEX", "NOCASE", "LTRIM", "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE",
    "TOSTRING", "AUTOINDEXES", "NOAUTOINDEXES", "INCREMENT", "LASTVALUE", "MAXVALUE", "MINVALUE",
    "CYCLED", "NOMAXVALUE", "NOMINVALUE", "NOCYCLED", "INITIALVALUE", "STARTVALUE", "RENAME",
    "START", "FLUSH", "AUTOINC", "MIMETOBIN", "ROWNUM", "IF", "TRUNCATE", "ABS", "ACOS", "ASIN",
    "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR",
    "SQRT", "HALFEVEN", "HALFPOS", "HALFNEG", "HALFDOWN", "HALFUP", "RNDNEG", "RNDPOS", "RNDDOWN",
    "RNDUP"
};

namespace {

constexpr char AsciiUpper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Orders Text, upper-cased on the fly, against an upper-case Word by bytes:
// <0, 0 or >0. Bytes compare unsigned, as the sorted index was built.
constexpr int CompareUpper(std::string_view Text, std::string_view Word) {
  const size_t n = std::min(Text.size(), Word.size());
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(AsciiUpper(Text[i]));
    const auto b = static_cast<unsigned char>(Word[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return Text.size() < Word.size() ? -1 : (Text.size() > Word.size() ? 1 : 0);
}

// Codes ordered by their words. Ties (none today) keep the lower code first,
// so that a lookup returns the first equal entry as the table order demands.
constexpr std::array<int16_t, SQLReservedWordCount> SortedCodes = [] {
  std::array<int16_t, SQLReservedWordCount> codes{};
  for (int16_t i = 0; i < SQLReservedWordCount; ++i) codes[i] = i;
  std::sort(codes.begin(), codes.end(), [](int16_t a, int16_t b) {
    const int c = CompareUpper(SQLReservedWords[a], SQLReservedWords[b]);
    return c != 0 ? c < 0 : a < b;
  });
  return codes;
}();

constexpr size_t LongestWord = [] {
  size_t longest = 0;
  for (auto w : SQLReservedWords) longest = std::max(longest, w.size());
  return longest;
}();

}  // namespace

int16_t FindReservedWord(std::string_view Text) noexcept {
  if (Text.empty() || Text.size() > LongestWord) return -1;
  // Upper-cased once here, so that each probe of the search is a plain
  // compare of bytes (unsigned, as the index was sorted): an upper-case
  // word orders against the table's words as CompareUpper orders Text.
  std::array<char, LongestWord> buffer;
  std::transform(Text.begin(), Text.end(), buffer.begin(), AsciiUpper);
  const std::string_view upper(buffer.data(), Text.size());
  const auto it = std::lower_bound(SortedCodes.begin(), SortedCodes.end(), upper,
                                   [](int16_t code, std::string_view u) { return SQLReservedWords[code] < u; });
  if (it == SortedCodes.end() || SQLReservedWords[*it] != upper) return -1;
  return *it;
}

}  // namespace orrivane
