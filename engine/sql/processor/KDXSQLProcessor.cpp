// The processor's run: commands to statements by their first words.
#include "engine/sql/processor/KDXSQLProcessor.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/statements/KDXStatementFactory.h"
#include "engine/sql/command/KDXSQLCursorCommand.h"
#include "engine/sql/command/KDXSQLUnion.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/subquery/KDXExprNodeSubquery.h"
#include "platform/rtl/Secret.h"
#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane {

namespace {

// The token's text fills the message's '%s' only when WithText is set; otherwise the message gets
// only the token's position.
[[noreturn]] void RaiseAtToken(int32_t Code, std::string_view Message, const TToken& Token, bool WithText) {
  if (WithText) TKDXSQLCommand::RaiseAtToken(Code, Message, {Token.Text}, Token);
  TKDXSQLCommand::RaiseAtToken(Code, Message, {}, Token);
}

constexpr std::string_view kObjectTypeExpected = "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr std::string_view kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";

// The word after CREATE, DROP, ALTER or RENAME, which decides the statement.
// At the end of the command raises EndCode at First.
const TToken& SecondToken(const TKDXLexer& Lexer, const TToken& First, int32_t EndCode) {
  // No token ahead means the command ends after its first word.
  const TToken* second = Lexer.TokenAhead();
  if (!second) RaiseAtToken(EndCode, kUnexpectedEnd, First, false);
  return *second;
}

}  // namespace

TKDXSQLProcessor::TKDXSQLProcessor(TKDXSQLDataSet* Query) : FQuery(Query) {
  // The expression parser reaches the SELECTs of sub-selects through this.
  RegisterSubqueries();
}

TKDXSQLProcessor::~TKDXSQLProcessor() {
  // The statements and the lexer go before the text they were read from,
  // which may name a password.
  FStatement.reset();
  FLexer.reset();
  WipeSecret(FText);
}

void TKDXSQLProcessor::SetSQLText(std::string Text) {
  // The old text may name a password, so it is wiped before it is replaced.
  WipeSecret(FText);
  FText = std::move(Text);
}

TKDXCursor* TKDXSQLProcessor::ExecuteStatements() {
  FRowsAffected = 0;
  // The last run's result is read no more: its tables serve the first
  // SELECT of this run where it has the same shape.
  auto* last = dynamic_cast<TKDXSQLCursorCommand*>(FStatement.get());
  // Tables are handed back only when the last statement was a cursor command; otherwise kept is
  // null.
  std::unique_ptr<TKDXTableStore> kept = last ? last->GiveBackResultTables() : nullptr;
  FStatement.reset();
  FLexer.reset();
  FLexer = std::make_unique<TKDXLexer>(FText, &FParams);
  FCommandSeen = false;
  // Each ParseStatement replaces FStatement, so only the last statement outlives the loop.
  while (ParseStatement(*FLexer)) {
    // kept is moved into the first SELECT; after that it is null, so any later SELECT makes its
    // own tables.
    if (auto* select = dynamic_cast<TKDXSQLCursorCommand*>(FStatement.get()); select && kept)
      select->UseResultTables(std::move(kept));
    FStatement->Execute(FQuery, {.RequestLive = FRequestLive}, FResultReadOnly);
    // If Execute throws, this line is never reached, and FRowsAffected keeps the sum of the
    // earlier statements.
    FRowsAffected += FStatement->RowsAffected();
  }
  TKDXCursor* cursor = FStatement ? FStatement->GetResultCursor() : nullptr;
  if (cursor) cursor->First();
  return cursor;
}

bool TKDXSQLProcessor::ParseStatement(TKDXLexer& Lexer) {
  if (!Lexer.NextCommand()) {
    // 30145 is raised only when the first command is missing; once a command has been seen,
    // running out just ends the loop.
    if (!FCommandSeen) throw EKDXException(30145, "Blank SQL command");
    return false;
  }
  FCommandSeen = true;
  // Resetting first means that if MakeStatementFor fails, Statement() answers null rather than the
  // previous statement.
  FStatement.reset();
  const TToken* first = Lexer.TokenHere();
  if (!first) throw EKDXException(30146, "Blank SQL command");
  FStatement = MakeStatementFor(Lexer, *first);
  return true;
}

std::unique_ptr<TKDXSQLCommand> TKDXSQLProcessor::MakeStatementFor(TKDXLexer& Lexer, const TToken& First) {
  auto make = [&](TKDXStatementKind Kind) { return MakeStatement(Kind, Lexer, FQuery); };
  // An opening parenthesis or SELECT is checked before the reserved-word test, so a parenthesised
  // select reaches MakeSelect.
  if (First.Kind == tktLeftParenthesis || IsReservedWord(First, rwSelect)) return MakeSelect(Lexer);
  if (First.Kind != tktReservedWord)
    RaiseAtToken(30154, "SQL token expected, but '%s' found at line %d, column %d", First, true);
  switch (First.Code) {
    case swInsert: return make(TKDXStatementKind::Insert);
    case swUpdate: return make(TKDXStatementKind::Update);
    case swDelete: return make(TKDXStatementKind::Delete);
    case swTruncate: return make(TKDXStatementKind::TruncateTable);
    case swStart: return make(TKDXStatementKind::StartTransaction);
    case swCommit: return make(TKDXStatementKind::Commit);
    case swRollback: return make(TKDXStatementKind::Rollback);
    case swRename: {
      // For RENAME only the presence of a second token is checked; the statement itself parses it.
      SecondToken(Lexer, First, 30353);
      return make(TKDXStatementKind::RenameTable);
    }
    case swCreate: {
      const TToken& second = SecondToken(Lexer, First, 30148);
      if (IsReservedWord(second, swTable)) return make(TKDXStatementKind::CreateTable);
      // CREATE UNIQUE and CREATE INDEX both make a CreateIndex statement.
      if (IsReservedWord(second, swUnique) || IsReservedWord(second, swIndex))
        return make(TKDXStatementKind::CreateIndex);
      RaiseAtToken(30147, kObjectTypeExpected, second, true);
    }
    case swDrop: {
      const TToken& second = SecondToken(Lexer, First, 30150);
      if (IsReservedWord(second, swTable)) return make(TKDXStatementKind::DropTable);
      if (IsReservedWord(second, swIndex)) return make(TKDXStatementKind::DropIndex);
      RaiseAtToken(30149, kObjectTypeExpected, second, true);
    }
    case swAlter: {
      const TToken& second = SecondToken(Lexer, First, 30152);
      if (IsReservedWord(second, swTable)) return make(TKDXStatementKind::AlterTable);
      RaiseAtToken(30151, kObjectTypeExpected, second, true);
    }
    default: RaiseAtToken(30153, "SQL token expected, but '%s' found at line %d, column %d", First, true);
  }
}

std::unique_ptr<TKDXSQLCommand> TKDXSQLProcessor::MakeSelect(TKDXLexer& Lexer) {
  // Every SELECT, single or compound, is parsed by TKDXSQLUnion.
  auto statement = TKDXSQLCommand::Create<TKDXSQLUnion>(Lexer, FQuery);
  // Any token left in the command after the SELECT raises 20260.
  if (const TToken* rest = Lexer.TokenHere())
    RaiseAtToken(20260, "Unexpected token '%s' found at line %d, column %d", *rest, true);
  return statement;
}

}  // namespace orrivane
