// TKDXSQLProcessor: runs one SQL text for a query component.
//
// The text is cut into commands at each ';' (comments and blanks alone make
// no command). Each command becomes one statement object, chosen by its
// first words, which parses itself; the statements run in order, and the
// rows they affect are added up. Only the last statement survives a run: its
// result cursor is the run's result. A failing statement stops the run, and
// RowsAffected then holds the sum of the statements before it.
//
// Errors (EKDXException):
//   30145 "Blank SQL command"  the text has no command at all
//   30146 "Blank SQL command"  a command without a token
//   30147, 30149, 30151 "Object type keyword expected, but '%s' found at line %d, column %d"
//         (after CREATE, DROP, ALTER)
//   30148, 30150, 30152, 30353 "Unexpected end of SQL command found at line %d, column %d"
//         (the command ends after CREATE, DROP, ALTER, RENAME)
//   30153, 30154 "SQL token expected, but '%s' found at line %d, column %d"
//         (a reserved word, or another token, that begins no statement)
//   20260 "Unexpected token '%s' found at line %d, column %d" (text after a SELECT)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/query/lexer/KDXLexer.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "engine/sql/command/KDXSQLCommand.h"

namespace orrivane {

class TKDXCursor;
class TKDXSQLDataSet;

class TKDXSQLProcessor {
 public:
  // Query (not owned) is the component the statements run for; it may be
  // null for a processor used without a component.
  explicit TKDXSQLProcessor(TKDXSQLDataSet* Query);
  virtual ~TKDXSQLProcessor();
  TKDXSQLProcessor(const TKDXSQLProcessor&) = delete;
  TKDXSQLProcessor& operator=(const TKDXSQLProcessor&) = delete;

  void SetSQLText(std::string Text);
  // The values the text's parameters take; filled before a run.
  TKDXSQLParams& Params() { return FParams; }

  // Runs every statement of the text. Answers the last statement's result
  // cursor, positioned before its first record, or null when it has none;
  // the cursor belongs to the statement, which lives until the next run.
  TKDXCursor* ExecuteStatements();
  // The same, for a caller that wants no result.
  TKDXCursor* ExecSQL() { return ExecuteStatements(); }

  int64_t RowsAffected() const { return FRowsAffected; }
  // The last SELECT's result may not be edited.
  bool ResultReadOnly() const { return FResultReadOnly; }
  // The statement of the last run that got made; null before a run.
  TKDXSQLCommand* Statement() const { return FStatement.get(); }

  // Asks for an editable result.
  void SetRequestLive(bool Value) { FRequestLive = Value; }

 private:
  // Moves to the lexer's next command and makes its statement; false when
  // there is none.
  bool ParseStatement(TKDXLexer& Lexer);
  std::unique_ptr<TKDXSQLCommand> MakeStatementFor(TKDXLexer& Lexer, const TToken& First);
  // A SELECT text, single or compound; it must use the whole command.
  std::unique_ptr<TKDXSQLCommand> MakeSelect(TKDXLexer& Lexer);

  TKDXSQLDataSet* FQuery;  // not owned
  bool FResultReadOnly = false;
  int64_t FRowsAffected = 0;
  std::unique_ptr<TKDXLexer> FLexer;  // remade per run
  std::string FText;
  TKDXSQLParams FParams;
  bool FCommandSeen = false;  // the current run has met a command
  bool FRequestLive = false;
  std::unique_ptr<TKDXSQLCommand> FStatement;
};

// The processor a query component makes.
class TKDXLocalSQLProcessor final : public TKDXSQLProcessor {
 public:
  using TKDXSQLProcessor::TKDXSQLProcessor;
};

}  // namespace orrivane
