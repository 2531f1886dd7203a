// The statements the SQL processor makes by their first words.
#include "engine/sql/statements/KDXStatementFactory.h"

#include "engine/sql/statements/KDXDDLIndexStatements.h"
#include "engine/sql/statements/KDXDDLTableStatements.h"
#include "engine/sql/statements/KDXSQLDelete.h"
#include "engine/sql/statements/KDXSQLInsert.h"
#include "engine/sql/statements/KDXSQLTransaction.h"
#include "engine/sql/statements/KDXSQLUpdate.h"

namespace orrivane {

// Maps each statement kind to its statement class and builds it through TKDXSQLCommand::Create on
// the lexer's current command, so a parse error leaves this call as an exception. Each of the
// thirteen enumerators has its own case. Query is passed on unchecked here; the transaction and
// UPDATE statements refuse a null one with 20094 only when they execute.
std::unique_ptr<TKDXSQLCommand> MakeStatement(TKDXStatementKind Kind, TKDXLexer& Lexer, TKDXSQLDataSet* Query) {
  switch (Kind) {
    case TKDXStatementKind::CreateTable: return TKDXSQLCommand::Create<TKDXDDLCreateTable>(Lexer, Query);
    case TKDXStatementKind::CreateIndex: return TKDXSQLCommand::Create<TKDXDDLCreateIndex>(Lexer, Query);
    case TKDXStatementKind::DropTable: return TKDXSQLCommand::Create<TKDXDDLDropTable>(Lexer, Query);
    case TKDXStatementKind::DropIndex: return TKDXSQLCommand::Create<TKDXDDLDropIndex>(Lexer, Query);
    case TKDXStatementKind::AlterTable: return TKDXSQLCommand::Create<TKDXDDLAlterTable>(Lexer, Query);
    case TKDXStatementKind::RenameTable: return TKDXSQLCommand::Create<TKDXDDLRenameTable>(Lexer, Query);
    case TKDXStatementKind::TruncateTable: return TKDXSQLCommand::Create<TKDXDDLTruncateTable>(Lexer, Query);
    case TKDXStatementKind::StartTransaction: return TKDXSQLCommand::Create<TKDXSQLStartTransaction>(Lexer, Query);
    case TKDXStatementKind::Commit: return TKDXSQLCommand::Create<TKDXSQLCommit>(Lexer, Query);
    case TKDXStatementKind::Rollback: return TKDXSQLCommand::Create<TKDXSQLRollback>(Lexer, Query);
    case TKDXStatementKind::Insert: return TKDXSQLCommand::Create<TKDXSQLInsert>(Lexer, Query);
    case TKDXStatementKind::Update: return TKDXSQLCommand::Create<TKDXSQLUpdate>(Lexer, Query);
    case TKDXStatementKind::Delete: return TKDXSQLCommand::Create<TKDXSQLDelete>(Lexer, Query);
  }
  // Reached only by a value outside the enumerators, such as one cast from a stray integer; the
  // caller then gets a null statement rather than an exception.
  return nullptr;
}

}  // namespace orrivane
