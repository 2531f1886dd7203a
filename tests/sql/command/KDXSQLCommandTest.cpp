// The statement base's name routines and the processor's choice of statement
// by the first words of a command: what each accepts and the exact error
// (code, text, line and column) for what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/query/expr/KDXSQLWords.h"
#include "engine/query/lexer/KDXReservedWords.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

// A statement that runs one name routine over its whole command and reports
// what it read, and where it stopped.
class TRoutineStatement : public TKDXSQLCommand {
 public:
  // Selects which of the base class's name routines Parse runs.
  enum TRoutine { NameList, FieldList, TableName, Alias };
  TRoutineStatement(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCommand(Lexer, Query) {}
  // RunRoutine reads Result straight from Create's return, so parsing happens inside Create. Each
  // case renders what it read: NameList as "name;" per name; FieldList as "table.field;" ("b"
  // alone gives ".b;"); TableName as "database|table|alias|password|M or -"; Alias as the alias,
  // or "(none)" when ParseAlias returns false.
  void Parse() override {
    switch (Routine) {
      case NameList: {
        std::vector<std::string> names;
        ParseNameList(names);
        for (const auto& n : names) Result += n + ";";
        break;
      }
      case FieldList: {
        TKDXFields fields;
        ParseFieldList(fields);
        for (const auto& f : fields) Result += f.TableName + "." + f.FieldName + ";";
        break;
      }
      case TableName: {
        TKDXTableName name;
        ParseTableName(name);
        Result = name.Database + "|" + name.Table + "|" + name.Alias + "|" + std::string(name.Password.View()) + "|" +
                 (name.InMemory ? "M" : "-");
        break;
      }
      case Alias: {
        std::string alias;
        Result = ParseAlias(alias) ? alias : "(none)";
        break;
      }
    }
    // When a routine stops before the command's end, " @" and the current token's text are
    // appended. For example, NameList over "a b" reads "a;" and stops at b, giving "a; @b".
    Result += AtEnd() ? "" : " @" + FToken.Text;
  }
  void Execute(TKDXSQLDataSet*, const TKDXExecuteOptions&, bool&) override {}
  // Parse takes no arguments, so the routine is chosen through this static before Create runs.
  // Being thread_local, each thread keeps its own choice.
  static thread_local TRoutine Routine;
  std::string Result;
};
// Starts as NameList until RunRoutine sets the case's routine.
thread_local TRoutineStatement::TRoutine TRoutineStatement::Routine = TRoutineStatement::NameList;

struct TRoutineCase {
  TRoutineStatement::TRoutine Routine;
  const char* Text;
  // Compared only when Error.Code is 0; a failing case leaves it unchecked.
  const char* Result;  // what was read, " @token" where it stopped
  Raised Error;
};

// RaisedBy runs the lambda and returns what it raised; on success the returned value has Code 0.
// The routine must be stored before Create, because Create runs Parse. If the routine throws,
// result is left empty. NextCommand's result is not checked, so an empty text reaches the routine
// as is.
std::string RunRoutine(const TRoutineCase& Case, const TKDXSQLParams* Params, Raised& Error) {
  std::string result;
  Error = RaisedBy([&] {
    TKDXLexer lexer(Case.Text, Params);
    lexer.NextCommand();
    TRoutineStatement::Routine = Case.Routine;
    result = TKDXSQLCommand::Create<TRoutineStatement>(lexer, nullptr)->Result;
  });
  return result;
}

TEST(SQLCommand, NameRoutinesReadTheirSyntaxAndRefuseTheRest) {
  using R = TRoutineStatement;
  const std::vector<TRoutineCase> cases = {
      {R::NameList, "a, \"b c\", [d] = x", "a;b c;d; @=", {}},
      {R::NameList, "a b", "a; @b", {}},
      {R::NameList, "1, a", "", {10408, "Field name expected, but expression '1...' found at line 1, column 1 - Native error: 10408"}},
      {R::NameList, "a, 2", "", {10407, "Field name expected, but expression '2...' found at line 1, column 4 - Native error: 10407"}},
      {R::NameList, "a, ,", "", {10406, "Unexpected token ',' found at line 1, column 4 - Native error: 10406"}},
      {R::NameList, "a,\n  b,", "", {30161, "Unexpected end of SQL command found at line 2, column 4 - Native error: 30161"}},
      {R::FieldList, "t.a, b = 1", "t.a;.b; @=", {}},
      {R::FieldList, "a + 1", "", {10409, "Field name expected, but expression 'a...' found at line 1, column 1 - Native error: 10409"}},
      {R::FieldList, "a, ,", "", {10410, "Unexpected token ',' found at line 1, column 4 - Native error: 10410"}},
      {R::FieldList, ",", "", {10412, "Field name expected, but expression ',...' found at line 1, column 1 - Native error: 10412"}},
      {R::FieldList, "a, = b", "", {10411, "Field name expected, but expression '=...' found at line 1, column 4 - Native error: 10411"}},
      {R::TableName, "t", "|t|||-", {}},
      {R::TableName, "MEMORY \"my table\" AS x PASSWORD 'pw' WHERE", "|my table|x|pw|M @WHERE", {}},
      {R::TableName, "\"/data/help.kdx\".items i", "/data/help.kdx|items|i||-", {}},
      {R::TableName, "[t] PASSWORD :pw", "|t||secret|-", {}},
      {R::TableName, ",", "", {30230, "Table name expected, but ',' found at line 1, column 1 - Native error: 30230"}},
      {R::TableName, "MEMORY 5", "", {30231, "Table name expected, but '5' found at line 1, column 8 - Native error: 30231"}},
      {R::TableName, "db.,", "", {30230, "Table name expected, but ',' found at line 1, column 4 - Native error: 30230"}},
      {R::TableName, "t PASSWORD x", "", {30238, "Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 12 - Native error: 30238"}},
      {R::TableName, ":tab", "", {30514, "Table name expected, but parameter 'tab' found at line 1, column 1 - Native error: 30514"}},
      {R::TableName, "db.:tab", "", {30514, "Table name expected, but parameter 'tab' found at line 1, column 4 - Native error: 30514"}},
      {R::Alias, "AS [x y]", "x y", {}},
      {R::Alias, "x WHERE", "x @WHERE", {}},
      {R::Alias, "'x'", "(none) @x", {}},
      {R::Alias, "AS 3", "", {30177, "Field pseudonym expected, but '3' found at line 1, column 4 - Native error: 30177"}},
      {R::Alias, "AS", "", {30161, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30161"}},
  };
  // "pw" supplies PASSWORD :pw, whose value "secret" becomes the password. "tab" holds text shaped
  // like a qualified table name, yet ":tab" is still refused (30514), so a parameter's value is
  // never read as a table name.
  TKDXSQLParams params;
  TKDXSQLParam& pw = params.Add();
  pw.SetName("pw");
  pw.SetAsString("secret");
  TKDXSQLParam& tab = params.Add();
  tab.SetName("tab");
  tab.SetAsString("\"/etc/other.kdx\".items");
  for (const auto& c : cases) {
    Raised error;
    const std::string result = RunRoutine(c, &params, error);
    EXPECT_EQ(error, c.Error) << c.Text;
    // Only successful cases compare the result; a failing routine leaves it empty.
    if (c.Error.Code == 0) {
      EXPECT_EQ(result, c.Result) << c.Text;
    }
  }
}

// Each sw* constant is used as an index into SQLReservedWords, and the word stored at that index
// must be its keyword. A renumbered constant or a reordered table fails here, and the failing
// index is printed.
TEST(SQLCommand, StatementWordCodesMatchTheReservedWordTable) {
  const std::vector<std::pair<int16_t, const char*>> words = {
      {swAlter, "ALTER"},     {swAsc, "ASC"},         {swBy, "BY"},           {swCommit, "COMMIT"},
      {swCorresponding, "CORRESPONDING"}, {swCreate, "CREATE"}, {swCross, "CROSS"}, {swDelete, "DELETE"},
      {swDesc, "DESC"},       {swDrop, "DROP"},       {swExcept, "EXCEPT"},   {swFull, "FULL"},
      {swGroup, "GROUP"},     {swHaving, "HAVING"},   {swImmediate, "IMMEDIATE"}, {swInner, "INNER"},
      {swInsert, "INSERT"},   {swIntersect, "INTERSECT"}, {swInto, "INTO"},   {swJoin, "JOIN"},
      {swLeft, "LEFT"},       {swMemory, "MEMORY"},   {swMinus, "MINUS"},     {swNatural, "NATURAL"},
      {swOn, "ON"},           {swOrder, "ORDER"},     {swOuter, "OUTER"},     {swRight, "RIGHT"},
      {swRollback, "ROLLBACK"}, {swTable, "TABLE"},   {swTop, "TOP"},         {swUnion, "UNION"},
      {swUnique, "UNIQUE"},   {swUpdate, "UPDATE"},   {swUsing, "USING"},     {swWhere, "WHERE"},
      {swPassword, "PASSWORD"}, {swIndex, "INDEX"},   {swRename, "RENAME"},   {swStart, "START"},
      {swTruncate, "TRUNCATE"},
  };
  for (const auto& [code, word] : words) EXPECT_EQ(SQLReservedWords[code], word) << code;
}

struct TDispatchCase {
  const char* Text;
  Raised Error;
};

// The processor gets nullptr for its query, so every case ends in a raised error. Text that is
// blank or holds only comments and empty ';' commands gives 30145. A keyword that starts no
// statement (WHERE, GRANT) gives 30153, and any other first token gives 30154. Well-formed COMMIT
// and ROLLBACK pass parsing and fail at execution with 20094. CREATE, DROP, ALTER and RENAME each
// report an early end with a code of their own.
TEST(SQLProcessor, ChoosesTheStatementByItsFirstWords) {
  const std::vector<TDispatchCase> cases = {
      {"", {30145, "Blank SQL command - Native error: 30145"}},
      {"-- only a comment\n/* and another */ ;;", {30145, "Blank SQL command - Native error: 30145"}},
      {"INSERT t VALUES (1)", {30206, "Token 'INTO' expected, but 't' found at line 1, column 8 - Native error: 30206"}},
      {"  update t a = 1", {30220, "Token 'SET' expected, but '=' found at line 1, column 14 - Native error: 30220"}},
      {"DELETE t", {20260, "Unexpected token 't' found at line 1, column 8 - Native error: 20260"}},
      {"CREATE TABLE t (a NUMBERS)", {30232, "Unknown field type 'NUMBERS' at line 1, column 19 - Native error: 30232"}},
      {"CREATE UNIQUE INDEX i t (a)", {30270, "'ON' keyword expected, but 't' found at line 1, column 23 - Native error: 30270"}},
      {"CREATE INDEX i ON t a b", {30273, "'(' symbol expected, but 'b' found at line 1, column 23 - Native error: 30273"}},
      {"CREATE VIEW v", {30147, "Object type keyword expected, but 'VIEW' found at line 1, column 8 - Native error: 30147"}},
      {"CREATE", {30148, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30148"}},
      {"DROP TABLE t u v", {30246, "Unexpected token 'v' found at line 1, column 16 - Native error: 30246"}},
      {"DROP INDEX i", {30498, "Table name expected, but 'i' found at line 1, column 12 - Native error: 30498"}},
      {"DROP t", {30149, "Object type keyword expected, but 't' found at line 1, column 6 - Native error: 30149"}},
      {"\n DROP", {30150, "Unexpected end of SQL command found at line 2, column 2 - Native error: 30150"}},
      {"ALTER TABLE t ADD a INTEGER", {30226, "Token '(' expected, but 'a' found at line 1, column 19 - Native error: 30226"}},
      {"ALTER INDEX i", {30151, "Object type keyword expected, but 'INDEX' found at line 1, column 7 - Native error: 30151"}},
      {"ALTER", {30152, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30152"}},
      {"RENAME t u v", {30355, "Token 'TO' expected, but 'v' found at line 1, column 12 - Native error: 30355"}},
      {"RENAME", {30353, "Unexpected end of SQL command found at line 1, column 1 - Native error: 30353"}},
      {"TRUNCATE t u v", {30246, "Unexpected token 'v' found at line 1, column 14 - Native error: 30246"}},
      {"START WORK", {30460, "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7 - Native error: 30460"}},
      // A well-formed statement run by a processor without a query component.
      {"COMMIT", {20094, "Query is not assigned - Native error: 20094"}},
      {"ROLLBACK", {20094, "Query is not assigned - Native error: 20094"}},
      {"WHERE a = 1", {30153, "SQL token expected, but 'WHERE' found at line 1, column 1 - Native error: 30153"}},
      {"GRANT ALL", {30153, "SQL token expected, but 'GRANT' found at line 1, column 1 - Native error: 30153"}},
      {"hello world", {30154, "SQL token expected, but 'hello' found at line 1, column 1 - Native error: 30154"}},
      {"42", {30154, "SQL token expected, but '42' found at line 1, column 1 - Native error: 30154"}},
  };
  for (const auto& c : cases) {
    // A fresh processor per case keeps state from carrying over between texts.
    TKDXSQLProcessor processor(nullptr);
    processor.SetSQLText(c.Text);
    // ExecuteStatements both chooses and runs the statement, so both parse errors and the
    // execution error surface here. The text is printed on a mismatch.
    EXPECT_EQ(RaisedBy([&] { processor.ExecuteStatements(); }), c.Error) << c.Text;
  }
}

}  // namespace
}  // namespace orrivane
