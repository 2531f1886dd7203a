// The reserved-word table and its lookup.
//
// Every unquoted word of every SQL and filter text is looked up here, so the
// lookup is a hash table of the words built at compile time: no start-up
// work, and a word costs its hash and about one compare.
#include "engine/query/lexer/KDXReservedWords.h"

#include <algorithm>

namespace orrivane {

// Defined constexpr so that the hash table below can be computed from it at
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

// The table's words are upper case, so that a word upper-cased hashes and
// compares as its entry.
static_assert([] {
  for (std::string_view word : SQLReservedWords)
    for (char c : word)
      if (AsciiUpper(c) != c) return false;
  return true;
}());

// FNV-1a over the bytes of an upper-case word.
constexpr uint32_t HashWord(std::string_view Upper) {
  uint32_t hash = 2166136261u;
  for (char c : Upper) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// A power of two above three times the words, so that a probe soon meets a
// free slot.
constexpr size_t SlotCount = 1024;
static_assert(SlotCount >= 3 * SQLReservedWordCount);

// Open addressing with linear probing: each slot holds a code or -1. Codes
// go in in ascending order, so of two equal words (none today) the lower
// code sits first on the probe path, and a lookup finds it first, as the
// table order demands.
constexpr std::array<int16_t, SlotCount> Slots = [] {
  std::array<int16_t, SlotCount> slots{};
  for (int16_t& slot : slots) slot = -1;
  for (int16_t code = 0; code < SQLReservedWordCount; ++code) {
    size_t at = HashWord(SQLReservedWords[code]) & (SlotCount - 1);
    while (slots[at] >= 0) at = (at + 1) & (SlotCount - 1);
    slots[at] = code;
  }
  return slots;
}();

constexpr size_t LongestWord = [] {
  size_t longest = 0;
  for (auto w : SQLReservedWords) longest = std::max(longest, w.size());
  return longest;
}();

}  // namespace

int16_t FindReservedWord(std::string_view Text) noexcept {
  if (Text.empty() || Text.size() > LongestWord) return -1;
  // Upper-cased once here, so that the hash and each probe's compare are of
  // plain bytes.
  std::array<char, LongestWord> buffer;
  std::transform(Text.begin(), Text.end(), buffer.begin(), AsciiUpper);
  const std::string_view upper(buffer.data(), Text.size());
  for (size_t at = HashWord(upper) & (SlotCount - 1); Slots[at] >= 0; at = (at + 1) & (SlotCount - 1))
    if (SQLReservedWords[static_cast<size_t>(Slots[at])] == upper) return Slots[at];
  return -1;
}

}  // namespace orrivane
