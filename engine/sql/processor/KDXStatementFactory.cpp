// The statements of the data, definition and transaction module, before that
// module exists: each is refused at its first token.
#include "engine/sql/processor/KDXStatementFactory.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

std::unique_ptr<TKDXSQLCommand> MakeStatement(TKDXStatementKind /*Kind*/, TKDXLexer& Lexer, TKDXQuery* /*Query*/) {
  TToken first;
  Lexer.GetCurrentToken(first);
  throw EKDXException::CreateFmt(30510, "SQL statement %s is not supported here at line %d, column %d",
                                 {first.Text, first.Line, first.Column});
}

}  // namespace orrivane
