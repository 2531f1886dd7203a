// What an SQL text tells without being run: the names of its parameters,
// the one stored table its query reads, and the order its ORDER BY asks
// for. A data provider asks these of a query to write changes back to the
// table and to know the order of the rows.
//
// The text is read through the SQL lexer, so quotes, brackets, comments and
// parenthesized parts are understood as the statements understand them. A
// text the lexer cannot cut gives no answer rather than an error: running
// it reports why. A text of several statements is judged by its last one,
// whose result a query shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/data/IndexDefs.h"

namespace orrivane {

// The names of the parameters (":name", and "ParamN" for the N-th "?") the
// text uses, in order of first use; those found before an error of the
// lexer when the text cannot be cut.
std::vector<std::string> SQLParameterNames(const std::string& Text);

// The table the last statement reads when it is a SELECT of exactly one
// stored table of the session's database: FROM name [[AS] alias]
// [PASSWORD ...] and then nothing but WHERE, GROUP BY, HAVING or ORDER BY.
// The name as written, a quoted or bracketed one without its quotes.
// Empty for any other statement: a join, a list of tables, a derived table,
// a sub-select anywhere, a set operation, a table of another database
// ("file".name) or of memory (MEMORY name), since the name alone would
// point at another table of the session's database.
std::string SQLTableName(const std::string& Text);

// The order the last statement's ORDER BY asks for, as an index
// definition without a name: Fields the column names in order (a qualified
// column by its own name), DescFields those sorted DESC, both
// ';'-separated. None without ORDER BY, or when any item is a column
// position or a parameter, whose column the text does not name.
std::optional<TIndexDef> SQLOrderByIndex(const std::string& Text);

}  // namespace orrivane
