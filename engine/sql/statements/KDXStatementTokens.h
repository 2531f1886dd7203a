// What the data, definition and transaction statements share beyond the
// statement base: keyword tests by text (for the words the statement word
// table does not name) and the query component seen as the dataset it is.
#pragma once

#include <string_view>

#include "engine/query/lexer/KDXLexer.h"

namespace orrivane {

class TKDXDataSet;
class TKDXDatabase;
class TKDXSQLDataSet;

// Token is the keyword Word (upper case): a plain or reserved word, never a
// quoted or bracketed name.
bool IsKeyword(const TToken& Token, std::string_view Word);

// The dataset side of the query component a statement runs for; 20094
// "Query is not assigned" when there is none (see KDXStatementQuery.cpp).
TKDXDataSet& QueryDataSet(TKDXSQLDataSet* Query);

}  // namespace orrivane
