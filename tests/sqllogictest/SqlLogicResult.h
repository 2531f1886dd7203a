// Query results as the SQL logic test format writes them: each value
// rendered as text by its column's type letter, sorted by the query's sort
// mode, and compared with the expected lines, directly or as an MD5 hash.
//
// Rendering: NULL is "NULL"; I an integer as by printf("%d") (a real is
// truncated, a text gives its leading integer, else 0); R as by
// printf("%.3f") (a text gives its leading number, else 0); T a text with
// every control or non-ASCII byte as "@" and the empty text as "(empty)",
// an integer as by "%d" and a real as by "%.3f".
#pragma once

#include <string>
#include <vector>

#include "tests/sqllogictest/SqlEngine.h"
#include "tests/sqllogictest/SqlLogicScript.h"

namespace orrivane::sqllogic {

// The text of Value in a column of type Type (T, I or R).
std::string RenderValue(const TSqlValue& Value, char Type);

// The values of Rows, rendered by Types and sorted by Sort, in the order
// the format lists them. Rows must have Types.size() values each.
std::vector<std::string> RenderResult(const std::vector<TSqlRow>& Rows, const std::string& Types, TSortMode Sort);

// The lower-case hex MD5 digest of the values, each followed by "\n".
std::string HashValues(const std::vector<std::string>& Values);

// The hash line "<n> values hashing to <md5>" of Values.
std::string HashLine(const std::vector<std::string>& Values);

// Whether Values match Expected: the same lines, or Expected is the one
// hash line of Values.
bool ResultMatches(const std::vector<std::string>& Values, const std::vector<std::string>& Expected);

// The digest that labels compare: of the values, or read from Expected
// when it is a hash line.
std::string ExpectedHash(const std::vector<std::string>& Expected);

// The lower-case hex MD5 digest of Data.
std::string Md5Hex(const std::string& Data);

}  // namespace orrivane::sqllogic
