// The statements that change data, definitions and transactions, as the SQL
// processor asks for them.
//
// The processor recognises every statement by its first words and makes a
// SELECT itself; the other statements live in their own module, which
// defines MakeStatement (one definition in the SQL layer's library). Until
// that module is built the definition in KDXStatementFactory.cpp answers
// every kind with 30510 "SQL statement %s is not supported here at line %d,
// column %d" at the statement's first token.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/processor/KDXSQLCommand.h"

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
std::unique_ptr<TKDXSQLCommand> MakeStatement(TKDXStatementKind Kind, TKDXLexer& Lexer, TKDXQuery* Query);

}  // namespace orrivane
