// The statements that change data, definitions and transactions, as the SQL
// processor asks for them.
//
// The processor recognises every statement by its first words and makes a
// SELECT itself; it asks MakeStatement for every other kind.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/command/KDXSQLCommand.h"

namespace orrivane {

enum class TKDXStatementKind : uint8_t {
  Insert,            // INSERT
  Update,            // UPDATE
  Delete,            // DELETE
  CreateTable,       // CREATE TABLE
  CreateIndex,       // CREATE UNIQUE ... / CREATE INDEX
  DropTable,         // DROP TABLE
  DropIndex,         // DROP INDEX
  AlterTable,        // ALTER TABLE
  RenameTable,       // RENAME [TABLE]
  TruncateTable,     // TRUNCATE
  StartTransaction,  // START
  Commit,            // COMMIT
  Rollback,          // ROLLBACK
};

// Makes and parses (TKDXSQLCommand::Create) the statement of Kind on Lexer's
// current command, whose position is at the command's first token. Parse
// errors pass on.
std::unique_ptr<TKDXSQLCommand> MakeStatement(TKDXStatementKind Kind, TKDXLexer& Lexer, TKDXSQLDataSet* Query);

}  // namespace orrivane
