// The data, definition and transaction statements as they parse: what each
// reads, and the exact error of each malformed text. Nothing runs here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/statements/KDXStatementFactory.h"
#include "engine/sql/statements/KDXDDLIndexStatements.h"
#include "engine/sql/statements/KDXDDLTableStatements.h"
#include "engine/sql/statements/KDXSQLDelete.h"
#include "engine/sql/statements/KDXSQLInsert.h"
#include "engine/sql/statements/KDXSQLTransaction.h"
#include "engine/sql/statements/KDXSQLUpdate.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// Keeps the lexer and the statement parsed from it in one heap object, so a test holds both
// through one pointer and drops both together.
struct TParsed {
  // The lexer is moved to its first command here, before Parse hands it to MakeStatement.
  explicit TParsed(const std::string& Text) : Lexer(Text, nullptr) { Lexer.NextCommand(); }
  TKDXLexer Lexer;
  // Declared after Lexer, so it is destroyed before the lexer it was parsed from.
  std::unique_ptr<TKDXSQLCommand> Statement;
};

// Builds the statement of Kind from Text. A parse error is thrown out of MakeStatement, so a
// malformed text returns nothing and the error goes on to RaisesKDXError. The result is returned
// by pointer, so the lexer keeps the address it had when MakeStatement read it.
std::unique_ptr<TParsed> Parse(TKDXStatementKind Kind, const std::string& Text) {
  auto parsed = std::make_unique<TParsed>(Text);
  parsed->Statement = MakeStatement(Kind, parsed->Lexer, nullptr);
  return parsed;
}

// Casts the parsed statement to the class a test expects.
template <typename T>
T& As(TParsed& P) {
  // A cast to a reference throws std::bad_cast when the factory built some other class, so a wrong
  // class fails the test through the exception instead of through a null pointer.
  return dynamic_cast<T&>(*P.Statement);
}

using K = TKDXStatementKind;

// One malformed text: Kind chooses which statement class parses it, whatever its first word says,
// and Message is the full text including the suffix built by At.
struct TErrorCase {
  K Kind;
  const char* Text;
  int32_t Code;
  std::string Message;
};

// Appends " - Native error: " and the code right-aligned in five columns. For 30249 (five digits)
// no space is added: "... - Native error: 30249". For 2156 (four digits) one space is added: "...
// - Native error:  2156".
std::string At(const std::string& Text, int32_t Code) {
  std::string code = std::to_string(Code);
  // The min keeps the subtraction from wrapping around in size_t when the code's text is longer
  // than five characters; such a code gets no padding.
  return Text + " - Native error: " + std::string(5 - std::min<size_t>(5, code.size()), ' ') + code;
}

// Columns in the messages are 1-based positions of a token. For "CREATE TABLE t (a INTEGER) x", x
// starts at column 28. When the text ends too early, the column is that of the last token read.
// For "INSERT INTO t (a)" that is ')' at column 17, and for "START" it is column 1.
TEST(StatementParse, MalformedStatementsRaiseTheirCodes) {
  // The same trailing-token fault gives 30246 in the table statements but 20260 in INSERT, UPDATE
  // and DELETE. Two texts of one statement can share a code, as TRUNCATE does with 30490 and
  // INSERT does with 30213.
  const std::vector<TErrorCase> cases = {
      {K::CreateTable, "CREATE TABLE", 30249, At("Blank SQL command", 30249)},
      {K::CreateTable, "CREATE TABLE IF EXISTS t (a INTEGER)", 30486,
       At("Token 'NOT' expected, but 'EXISTS' found at line 1, column 17", 30486)},
      {K::CreateTable, "CREATE TABLE IF NOT t (a INTEGER)", 30487,
       At("Token 'EXISTS' expected, but 't' found at line 1, column 21", 30487)},
      {K::CreateTable, "CREATE TABLE t a INTEGER", 30226,
       At("Token '(' expected, but 'INTEGER' found at line 1, column 18", 30226)},
      {K::CreateTable, "CREATE TABLE t (a INTEGER) x", 30246,
       At("Unexpected token 'x' found at line 1, column 28", 30246)},
      {K::CreateTable, "CREATE TABLE t (s CHAR)", 30233,
       At("'(' symbol expected, but ')' found at line 1, column 23", 30233)},
      {K::DropTable, "DROP TABLE", 30251, At("Blank SQL command", 30251)},
      {K::DropTable, "DROP TABLE IF t", 30485, At("Token 'EXISTS' expected, but 't' found at line 1, column 15", 30485)},
      {K::DropTable, "DROP TABLE t u v", 30246, At("Unexpected token 'v' found at line 1, column 16", 30246)},
      {K::TruncateTable, "TRUNCATE", 30490, At("Blank SQL command", 30490)},
      {K::TruncateTable, "TRUNCATE TABLE", 30490, At("Blank SQL command", 30490)},
      {K::AlterTable, "ALTER TABLE", 30261, At("Blank SQL command", 30261)},
      {K::AlterTable, "ALTER TABLE t 5", 30253,
       At("ADD, DROP or MODIFY keyword expected, but '5' found at line 1, column 15", 30253)},
      {K::AlterTable, "ALTER TABLE t SET x", 30252,
       At("ADD, DROP or MODIFY keyword expected, but 'SET' found at line 1, column 15", 30252)},
      {K::AlterTable, "ALTER TABLE t DROP a", 10408,
       At("Field name expected, but expression '...' found at line 1, column 20", 10408)},
      {K::AlterTable, "ALTER TABLE t RENAME a b", 30352,
       At("Token 'TO' expected, but 'b' found at line 1, column 24", 30352)},
      {K::RenameTable, "RENAME", 30354, At("Blank SQL command", 30354)},
      {K::RenameTable, "RENAME TABLE t u v", 30355, At("Token 'TO' expected, but 'v' found at line 1, column 18", 30355)},
      {K::RenameTable, "RENAME TABLE t u", 30355, At("Token 'TO' expected, but '' found at line 1, column 16", 30355)},
      {K::CreateIndex, "CREATE", 30266, At("Blank SQL command", 30266)},
      {K::CreateIndex, "CREATE UNIQUE x", 30267,
       At("'INDEX' keyword expected, but 'x' found at line 1, column 15", 30267)},
      {K::CreateIndex, "CREATE UNIQUE TABLE t", 30268,
       At("'INDEX' keyword expected, but 'TABLE' found at line 1, column 15", 30268)},
      {K::CreateIndex, "CREATE INDEX (a)", 30269,
       At("index name expected, but '(' found at line 1, column 14", 30269)},
      {K::CreateIndex, "CREATE INDEX i t (a)", 30270, At("'ON' keyword expected, but 't' found at line 1, column 16", 30270)},
      {K::CreateIndex, "CREATE INDEX i FROM t (a)", 30271,
       At("'ON' keyword expected, but 'FROM' found at line 1, column 16", 30271)},
      {K::CreateIndex, "CREATE INDEX i ON t a b", 30273,
       At("'(' symbol expected, but 'b' found at line 1, column 23", 30273)},
      {K::CreateIndex, "CREATE INDEX i ON t (5)", 30274,
       At("Field name expected, but '5' found at line 1, column 22", 30274)},
      {K::CreateIndex, "CREATE INDEX i ON t (PASSWORD x)", 30275,
       At("Quoted password expected (for PASSWORD \"passwordData\"), but 'x' found at line 1, column 31", 30275)},
      {K::CreateIndex, "CREATE INDEX i ON t (PASSWORD 'p' a)", 30276,
       At("')' or ',' symbol expected, but 'a' found at line 1, column 35", 30276)},
      {K::DropIndex, "DROP INDEX", 30278, At("Unexpected end of SQL command found at line 1, column 6", 30278)},
      {K::DropIndex, "DROP INDEX idx", 30498, At("Table name expected, but 'idx' found at line 1, column 12", 30498)},
      {K::DropIndex, "DROP INDEX t.i PASSWORD 5", 30282,
       At("Quoted password expected (for PASSWORD \"passwordData\"), but '5' found at line 1, column 25", 30282)},
      {K::StartTransaction, "START", 30459, At("Unexpected end of SQL command found at line 1, column 1", 30459)},
      {K::StartTransaction, "START WORK", 30460,
       At("Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7", 30460)},
      {K::Insert, "INSERT", 30205, At("Unexpected end of SQL command found at line 1, column 1", 30205)},
      {K::Insert, "INSERT t VALUES (1)", 30206, At("Token 'INTO' expected, but 't' found at line 1, column 8", 30206)},
      {K::Insert, "INSERT INTO 5 VALUES (1)", 30207, At("Table name expected, but '5' found at line 1, column 13", 30207)},
      {K::Insert, "INSERT INTO t", 30209, At("Unexpected end of SQL command found at line 1, column 13", 30209)},
      {K::Insert, "INSERT INTO t PASSWORD 'p'", 30211, At("Unexpected end of SQL command found at line 1, column 24", 30211)},
      {K::Insert, "INSERT INTO t (5) VALUES (1)", 2156, At("Field name expected, but '5' found at line 1, column 16", 2156)},
      {K::Insert, "INSERT INTO t (a b) VALUES (1)", 30212,
       At("')' or ',' symbol expected, but 'b' found at line 1, column 18", 30212)},
      {K::Insert, "INSERT INTO t (a)", 30213, At("Unexpected end of SQL command found at line 1, column 17", 30213)},
      {K::Insert, "INSERT INTO t FROM u", 30213, At("Unexpected end of SQL command found at line 1, column 15", 30213)},
      {K::Insert, "INSERT INTO t (SELECT a FROM u x y)", 20256, At("Missing symbol ')' at line 1, column 34", 20256)},
      {K::Insert, "INSERT INTO t (SELECT a FROM u) x", 20260, At("Unexpected token 'x' found at line 1, column 33", 20260)},
      {K::Insert, "INSERT INTO t VALUES 1", 30214, At("'(' symbol expected, but '1' found at line 1, column 22", 30214)},
      {K::Insert, "INSERT INTO t VALUES (1, )", 30357, At("Error parsing parameter ')' at line 1, column 26", 30357)},
      {K::Update, "UPDATE", 30217, At("Table name expected, but '' found at line 1, column 1", 30217)},
      {K::Update, "UPDATE t a = 1", 30220, At("Token 'SET' expected, but '=' found at line 1, column 12", 30220)},
      {K::Update, "UPDATE t SET a 1", 30221, At("Token '=' expected, but '1' found at line 1, column 16", 30221)},
      {K::Update, "UPDATE t SET a = 1 b = 2", 30222, At("Token ',' expected, but 'b' found at line 1, column 20", 30222)},
      {K::Update, "UPDATE t SET a = 1,", 30223, At("Unexpected end of SQL command found at line 1, column 19", 30223)},
      {K::Update, "UPDATE t SET a = 1 WHERE b = 2 c", 20260, At("Unexpected token 'c' found at line 1, column 32", 20260)},
      {K::Delete, "DELETE", 30224, At("Unexpected end of SQL command found at line 1, column 1", 30224)},
      {K::Delete, "DELETE t", 20260, At("Unexpected token 't' found at line 1, column 8", 20260)},
      {K::Delete, "DELETE FROM t WHERE a = 1 b", 20260, At("Unexpected token 'b' found at line 1, column 27", 20260)},
      // A short row is refused, never spread over the first fields.
      {K::Insert, "INSERT INTO t (a, b) VALUES (1, 2), (3)", 20259,
       At("Number of field names does not equal the number of field values: 2 <> 1. Found at line 1, column 37",
          20259)},
  };
  // Every case parses on its own fresh lexer, so an error in one case cannot change where the next
  // one starts.
  for (const TErrorCase& c : cases) {
    // Tags any failure with the text, so the failing case is named in the output.
    SCOPED_TRACE(c.Text);
    // The parsed object is dropped at once, because only the throw matters here. A text that
    // parses without error fails the expectation.
    EXPECT_TRUE(RaisesKDXError([&] { Parse(c.Kind, c.Text); }, c.Code, c.Message));
  }
}

// Checks what the parsers store, read back through each class's accessors, without running
// anything.
TEST(StatementParse, TableStatementsReadTheirParts) {
  // IF NOT EXISTS and MEMORY both come before the name, and MEMORY sets InMemory on the name. The
  // UNIQUE INDEX clause goes to Indexes and not to FieldDefs, which gives one field and one index.
  auto create = Parse(K::CreateTable, "CREATE TABLE IF NOT EXISTS MEMORY t (a INTEGER, UNIQUE INDEX (a))");
  EXPECT_EQ(As<TKDXDDLCreateTable>(*create).TableName().Table, "t");
  EXPECT_TRUE(As<TKDXDDLCreateTable>(*create).TableName().InMemory);
  EXPECT_EQ(As<TKDXDDLCreateTable>(*create).FieldDefs().Count(), 1);
  EXPECT_EQ(As<TKDXDDLCreateTable>(*create).Indexes().size(), 1u);

  // A quoted file name before the dot becomes the Database part of the name. DROP takes a
  // parenthesised list, kept in the order written.
  auto drop = Parse(K::AlterTable, "ALTER TABLE \"other.kdx\".t DROP (a, b)");
  auto& alter = As<TKDXDDLAlterTable>(*drop);
  EXPECT_EQ(alter.Action(), TKDXDDLAlterTable::atDrop);
  EXPECT_EQ(alter.DropColumns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(alter.TableName().Database, "other.kdx");

  // Inside ADD, IF NOT EXISTS is stored on the field definition it precedes.
  auto add = Parse(K::AlterTable, "ALTER TABLE t ADD (IF NOT EXISTS c INTEGER)");
  EXPECT_EQ(As<TKDXDDLAlterTable>(*add).Action(), TKDXDDLAlterTable::atAdd);
  EXPECT_TRUE(As<TKDXDDLAlterTable>(*add).FieldDefs().GetItem(0).IfNotExists());

  // The rename statement reports its action with the alter statement's atRenameTable value.
  auto rename = Parse(K::RenameTable, "RENAME TABLE t TO u");
  EXPECT_EQ(As<TKDXDDLRenameTable>(*rename).Action(), TKDXDDLAlterTable::atRenameTable);
  EXPECT_EQ(As<TKDXDDLRenameTable>(*rename).NewTableName(), "u");

  // DESC and NOCASE set both flags on a. The unknown word "whatever" followed by ASC is accepted
  // without error and leaves both flags of b cleared.
  auto index = Parse(K::CreateIndex, "CREATE UNIQUE INDEX ux ON t (a DESC NOCASE, b whatever ASC)");
  const TKDXSQLIndexClause& clause = As<TKDXDDLCreateIndex>(*index).Index();
  EXPECT_EQ(clause.Name, "ux");
  EXPECT_TRUE(clause.Unique);
  ASSERT_EQ(clause.Columns.size(), 2u);
  EXPECT_TRUE(clause.Columns[0].Descending && clause.Columns[0].CaseInsensitive);
  EXPECT_FALSE(clause.Columns[1].Descending || clause.Columns[1].CaseInsensitive);

  // A three-part name is read as database, table and index. The two-part form below is read as
  // table and index, while a single part raises 30498 in the error cases.
  auto dropIndex = Parse(K::DropIndex, "DROP INDEX \"f.kdx\".t.i");
  EXPECT_EQ(As<TKDXDDLDropIndex>(*dropIndex).IndexName(), "i");
  EXPECT_EQ(As<TKDXDDLDropIndex>(*dropIndex).TableName().Table, "t");
  EXPECT_EQ(As<TKDXDDLDropIndex>(*dropIndex).TableName().Database, "f.kdx");
  auto dropShort = Parse(K::DropIndex, "DROP INDEX t.i");
  EXPECT_EQ(As<TKDXDDLDropIndex>(*dropShort).IndexName(), "i");
  EXPECT_EQ(As<TKDXDDLDropIndex>(*dropShort).TableName().Table, "t");
}

// Flush is set only by the word FLUSH, with or without WORK. Other trailing words are accepted and
// leave it false.
TEST(StatementParse, CommitFlushesOnlyWhenFlushIsWritten) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"COMMIT", false}, {"COMMIT WORK", false}, {"COMMIT WORK FLUSH", true}, {"COMMIT FLUSH", true},
      {"COMMIT AND SOMETHING ELSE", false}};
  // Each text gets its own parse, so no case can inherit Flush from the one before.
  for (const auto& [text, flush] : cases) {
    SCOPED_TRACE(text);
    auto commit = Parse(K::Commit, text);
    EXPECT_EQ(As<TKDXSQLCommit>(*commit).Flush(), flush);
  }
}

// The bracketed name [b c] is kept as one column with its space. Several value rows with
// expressions and NULL parse without error.
TEST(StatementParse, InsertReadsItsColumnsAndRows) {
  auto insert = Parse(K::Insert, "INSERT INTO t (a, [b c]) VALUES (1, 'x'), (2 + 3, NULL)");
  EXPECT_EQ(As<TKDXSQLInsert>(*insert).Columns(), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(As<TKDXSQLInsert>(*insert).TableName().Table, "t");
}

TEST(StatementParse, InsertReadsItsSelectWithOrWithoutParentheses) {
  // The SELECT in parentheses and the bare SELECT give the same parse: one target column and a
  // select with one item.
  for (const char* text : {"INSERT INTO t (a) (SELECT b FROM u)", "INSERT INTO t (a) SELECT b FROM u"}) {
    SCOPED_TRACE(text);
    auto insert = Parse(K::Insert, text);
    EXPECT_EQ(As<TKDXSQLInsert>(*insert).Columns(), (std::vector<std::string>{"a"}));
    ASSERT_NE(As<TKDXSQLInsert>(*insert).Select(), nullptr);
    EXPECT_EQ(As<TKDXSQLInsert>(*insert).Select()->Items().size(), 1u);
  }
  // Without a SELECT, Select() is null. The temporary from Parse lives until the end of this full
  // expression, so the reference from As stays valid while it is read.
  EXPECT_EQ(As<TKDXSQLInsert>(*Parse(K::Insert, "INSERT INTO t VALUES (1)")).Select(), nullptr);
}

TEST(StatementParse, UpdateAndDeleteReadTheirColumnsAndCondition) {
  // The qualified column t.a is stored without its table, as "a".
  auto update = Parse(K::Update, "UPDATE t SET t.a = b, b = a WHERE a > 1");
  EXPECT_EQ(As<TKDXSQLUpdate>(*update).SetColumns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(As<TKDXSQLUpdate>(*update).HasCondition());
  // DELETE without WHERE has no condition. MEMORY before the table name sets InMemory, just as it
  // does in CREATE TABLE.
  auto all = Parse(K::Delete, "DELETE FROM MEMORY t");
  EXPECT_FALSE(As<TKDXSQLDelete>(*all).HasCondition());
  EXPECT_TRUE(As<TKDXSQLDelete>(*all).TableName().InMemory);
}

}  // namespace
}  // namespace orrivane
