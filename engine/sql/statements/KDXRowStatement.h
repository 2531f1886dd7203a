// What UPDATE and DELETE share: the WHERE clause that ends either, and the
// two table components their rows change through.
#pragma once

#include <memory>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/statements/KDXRowChanges.h"

namespace orrivane {

class TKDXDataSet;

// [WHERE condition] from the token in hand to the end of the command (Token
// is the statement's token in hand, moved on); null without WHERE. Anything
// else left raises 20260 "Unexpected token '%s' found at line %d, column %d".
std::unique_ptr<TKDXExpression> ParseWhereToEnd(TKDXLexer& Lexer, TToken& Token, TKDXSQLDataSet* Query);

// Opens the source and the target component on the statement's table and
// runs the change: Columns for UPDATE, null for DELETE. The rows changed.
int32_t ChangeRows(TKDXDataSet& Query, const TKDXTableName& Name, TKDXExpression* Condition,
                   const std::vector<TKDXSetColumn>* Columns);

}  // namespace orrivane
