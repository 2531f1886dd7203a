// The column list of CREATE TABLE and ALTER TABLE: what each clause writes
// into the column definitions and index clauses, and the exact error of
// each malformed list. (A list cut off inside never reaches the parser: the
// lexer refuses unbalanced parentheses first.)
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/components/defs/KDXAdvDefs.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/statements/KDXColumnListParser.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// Checks the column-list parser used by CREATE TABLE and ALTER TABLE by lexing a text, parsing it
// into field definitions and index clauses, and turning each result into a compact string that is
// compared with the expected one. ParseList is shared by every test, and the two Describe
// overloads make the string form. Valid lists are matched column by column and index by index.
// Malformed lists must raise an exact code and message. The last two tests pass parsed results
// through ApplySQLFieldDef and IndexClauseToAdvIndexDef to show what reaches the advanced
// definitions.
struct TParsedList {
  TSQLFieldDefs Defs;
  std::vector<TKDXSQLIndexClause> Indexes;
  TToken After;  // the token in hand after the list
};

// The lexer must be started with NextCommand and its first token read into Out.After before the
// parser is built. The parser moves that same token forward, and the success test expects it to
// end on the closing parenthesis. Out is filled in place, so a parse that throws part way can
// leave it partly written.
void ParseList(const std::string& Text, TParsedList& Out) {
  TKDXLexer lexer(Text, nullptr);
  lexer.NextCommand();
  lexer.GetCurrentToken(Out.After);
  TKDXColumnListParser(lexer, Out.After, nullptr).Parse(Out.Defs, Out.Indexes);
}

// Builds "name:type/size" and then adds one tag for each setting whose Given() is true. An
// unwritten setting leaves no trace, while a written false shows as " null" or " nocycled". The
// tags always come in this fixed order, whatever order the SQL used: "DEFAULT 2 * 21 NOT NULL"
// describes as "n:7/0 notnull default=42#i".
std::string Describe(const TSQLFieldDef& D) {
  std::string s = D.Name() + ":" + std::to_string(D.FieldType().Value()) + "/" + std::to_string(D.Size().Value());
  if (D.IfNotExists()) s += " ifnotexists";
  if (D.NotNull().Given()) s += D.NotNull().Value() ? " notnull" : " null";
  if (D.Increment().Given()) s += " inc=" + std::to_string(D.Increment().Value());
  if (D.InitialValue().Given()) s += " init=" + std::to_string(D.InitialValue().Value());
  if (D.AutoincMin().Given()) s += " amin=" + std::to_string(D.AutoincMin().Value());
  if (D.AutoincMax().Given()) s += " amax=" + std::to_string(D.AutoincMax().Value());
  if (D.Cycled().Given()) s += D.Cycled().Value() ? " cycled" : " nocycled";
  if (D.BlockSize().Given()) s += " block=" + std::to_string(D.BlockSize().Value());
  if (D.CompAlg().Given()) s += " alg=" + std::to_string(D.CompAlg().Value());
  if (D.CompMode().Given()) s += " mode=" + std::to_string(D.CompMode().Value());
  // A NULL variant prints as NULL with no suffix. Any other value prints its string form plus a
  // type tag: #i for bftLargeInt, #f for bftFloat, and #s for every other type. This is how
  // "MINVALUE 1" shows that it was stored as a large integer, and how "current_date" shows that it
  // was stored as a string.
  auto value = [](const TKDXVariant& V) {
    if (V.IsNull()) return std::string("NULL");
    return V.GetAsString() + (V.DataType() == bftLargeInt ? "#i" : V.DataType() == bftFloat ? "#f" : "#s");
  };
  if (D.Default().Given()) s += " default=" + value(D.Default().Value());
  if (D.MinValue().Given()) s += " min=" + value(D.MinValue().Value());
  if (D.MaxValue().Given()) s += " max=" + value(D.MaxValue().Value());
  return s;
}

// An unnamed clause prints as "[]". Each column carries " desc" and " nocase" only when those
// flags are set, so "primary [pk] a" means one ascending, case-sensitive column.
std::string Describe(const TKDXSQLIndexClause& C) {
  std::string s = std::string(C.Primary ? "primary " : "") + (C.Unique ? "unique " : "") + "[" + C.Name + "]";
  for (const TKDXSQLIndexColumn& column : C.Columns) {
    s += " " + column.Name + (column.Descending ? " desc" : "") + (column.CaseInsensitive ? " nocase" : "");
  }
  return s;
}

struct TListCase {
  const char* Text;
  std::vector<std::string> Columns;
  std::vector<std::string> Indexes;
};

TEST(ColumnListParser, EachClauseWritesExactlyWhatWasWritten) {
  const std::string int64Max = std::to_string(std::numeric_limits<int64_t>::max());
  // Where a clause pair is written twice, only the later word counts. "DESC ASC NOCASE CASE"
  // leaves no flags, and "MINVALUE 1 NOMINVALUE" ends as NULL. COLLATE is accepted but writes
  // nothing into the definition. NOMINVALUE and NOMAXVALUE inside AUTOINC store 0 and the int64
  // maximum. A column-level PRIMARY KEY or UNIQUE adds an unnamed index clause of its own.
  const std::vector<TListCase> cases = {
      {"(a INTEGER, s CHAR(20) NOT NULL, g GUID NULL)", {"a:7/0", "s:1/20 notnull", "g:36/0 null"}, {}},
      {"(id AUTOINC(LARGEINT, INCREMENT 10))", {"id:16/0 inc=10"}, {}},
      {"(id AUTOINC(STARTVALUE 5 MINVALUE 1, MAXVALUE 99 CYCLED))", {"id:12/0 init=5 amin=1 amax=99 cycled"}, {}},
      {"(id AUTOINC(NOMINVALUE NOMAXVALUE NOCYCLED INITIALVALUE 7))",
       {"id:12/0 init=7 amin=0 amax=" + int64Max + " nocycled"},
       {}},
      {"(id AUTOINC(WORD))", {"id:18/0"}, {}},
      {"(b BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONMODE 9 BLOBCOMPRESSIONALGORITHM zlib)",
       {"b:31/0 block=4096 alg=1 mode=9"},
       {}},
      {"(b BLOB BLOBCOMPRESSIONALGORITHM LZMA)", {"b:31/0 alg=0"}, {}},
      {"(n INTEGER MINVALUE 1 MAXVALUE 100)", {"n:7/0 min=1#i max=100#i"}, {}},
      {"(n INTEGER MINVALUE 1 NOMINVALUE NOMAXVALUE)", {"n:7/0 min=NULL max=NULL"}, {}},
      {"(d DATE DEFAULT current_date)", {"d:25/0 default=CURRENT_DATE#s"}, {}},
      {"(d TIMESTAMP DEFAULT 'now')", {"d:28/0 default=NOW#s"}, {}},
      // A quote inside a string default is doubled, so that the stored
      // expression reads back as the string that was written.
      {"(s CHAR(9) DEFAULT 'say \"hi\"')", {"s:1/9 default=\"say \"\"hi\"\"\"#s"}, {}},
      {"(n INTEGER DEFAULT 2 * 21 NOT NULL)", {"n:7/0 notnull default=42#i"}, {}},
      {"(s CHAR(9) DEFAULT TRIM(' 1+1 '))", {"s:1/9 default=\"1+1\"#s"}, {}},
      {"(s CHAR(9) DEFAULT UPPER('a\"b'))", {"s:1/9 default=\"A\"\"B\"#s"}, {}},
      {"(f FLOAT DEFAULT 1.5)", {"f:21/0 default=1.5#f"}, {}},
      {"(n INTEGER DEFAULT NULL)", {"n:7/0 default=NULL"}, {}},
      {"(c CHAR(3) COLLATE anything NOT NULL)", {"c:1/3 notnull"}, {}},
      {"(IF NOT EXISTS c INTEGER)", {"c:7/0 ifnotexists"}, {}},
      {"(a INTEGER PRIMARY KEY, b INTEGER UNIQUE)", {"a:7/0", "b:7/0"}, {"primary [] a", "unique [] b"}},
      {"(a INTEGER, b CHAR(4), PRIMARY KEY (a, b))", {"a:7/0", "b:1/4"}, {"primary [] a b"}},
      {"(a INTEGER, PRIMARY KEY pk (a))", {"a:7/0"}, {"primary [pk] a"}},
      {"(a INTEGER, INDEX (a))", {"a:7/0"}, {"[] a"}},
      {"(a CHAR(2), UNIQUE INDEX ux (a DESC NOCASE))", {"a:1/2"}, {"unique [ux] a desc nocase"}},
      {"(a CHAR(2), INDEX i2 (a DESC ASC NOCASE CASE))", {"a:1/2"}, {"[i2] a"}},
  };
  // Each case gets a fresh TParsedList, so no definitions or clauses carry over from the case
  // before.
  for (const TListCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsedList parsed;
    ParseList(c.Text, parsed);
    std::vector<std::string> columns;
    for (int32_t i = 0; i < parsed.Defs.Count(); ++i) columns.push_back(Describe(parsed.Defs.GetItem(i)));
    std::vector<std::string> indexes;
    for (const TKDXSQLIndexClause& clause : parsed.Indexes) indexes.push_back(Describe(clause));
    EXPECT_EQ(columns, c.Columns);
    EXPECT_EQ(indexes, c.Indexes);
    // The parser stops on the closing parenthesis without moving past it, and leaves that token
    // for the statement that called it.
    EXPECT_EQ(parsed.After.Kind, tktRightParenthesis);
  }
}

struct TListErrorCase {
  const char* Text;
  int32_t Code;
  const char* Message;
};

TEST(ColumnListParser, MalformedListsRaiseTheirCodeAtTheToken) {
  // Columns count from 1 at the opening parenthesis, so "(1 INTEGER)" reports '1' at column 2. The
  // same message text can carry different codes by context: "INTEGER(5)" gives 30229, while
  // "CHAR(5 b)" gives 30236. A non-integer INCREMENT gives 30292, and a number too large for an
  // integer gives 30291. Every message is compared exactly, spacing included.
  const std::vector<TListErrorCase> cases = {
      {"a INTEGER", 30226, "Token '(' expected, but 'a' found at line 1, column 1 - Native error: 30226"},
      {"(1 INTEGER)", 30227, "Field name expected, but '1' found at line 1, column 2 - Native error: 30227"},
      {"(a 'INTEGER')", 30228, "Field type expected, but 'INTEGER' found at line 1, column 4 - Native error: 30228"},
      {"(a NUMBERS)", 30232, "Unknown field type 'NUMBERS' at line 1, column 4 - Native error: 30232"},
      {"(s CHAR, b INTEGER)", 30233, "'(' symbol expected, but ',' found at line 1, column 8 - Native error: 30233"},
      {"(s CHAR(x))", 30235, "Decimal constant expected, but 'x' found at line 1, column 9 - Native error: 30235"},
      {"(s CHAR(5 b))", 30236, "')' or ',' symbol expected, but 'b' found at line 1, column 11 - Native error: 30236"},
      {"(id INTEGER(5))", 30229, "')' or ',' symbol expected, but '5' found at line 1, column 13 - Native error: 30229"},
      {"(id AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found at line 1, column 23 - Native error: 30292"},
      {"(id AUTOINC(INCREMENT 99999999999999999999))", 30291,
       "Integer expected, but '99999999999999999999' found at line 1, column 23 - Native error: 30291"},
      {"(id AUTOINC(FLOAT))", 30295, "Unsupported Autoinc DataType (FLOAT) found at line 1, column 13 - Native error: 30295"},
      {"(id AUTOINCLARGEINT(WORD))", 30294, "Unexpected token 'WORD' found at line 1, column 21 - Native error: 30294"},
      {"(a INTEGER NOT 5)", 30237, "Unexpected end of SQL command found at line 1, column 16 - Native error: 30237"},
      {"(a INTEGER NOT NOW)", 2011, "'NULL' expected (for NOT NULL), but 'NOW' found at line 1, column 16 - Native error:  2011"},
      {"(a INTEGER DEFAULT)", 30297, "Error parsing parameter ')' at line 1, column 19 - Native error: 30297"},
      {"(a INTEGER DEFAULT 1 DEFAULT 2)", 30299, "default value for column 'a' declared twice - Native error: 30299"},
      {"(a INTEGER DEFAULT b + 1)", 30297, "Error parsing parameter 'b' at line 1, column 20 - Native error: 30297"},
      {"(a INTEGER, UNIQUE KEY (a))", 30268, "'INDEX' keyword expected, but 'KEY' found at line 1, column 20 - Native error: 30268"},
      {"(a INTEGER, UNIQUE x (a))", 30267, "'INDEX' keyword expected, but 'x' found at line 1, column 20 - Native error: 30267"},
      {"(a INTEGER, INDEX 5 (a))", 30269, "index name expected, but '5' found at line 1, column 19 - Native error: 30269"},
      {"(a INTEGER, INDEX (5))", 30274, "Field name expected, but '5' found at line 1, column 20 - Native error: 30274"},
      {"(IF EXISTS c INTEGER)", 30488, "Token 'NOT' expected, but 'EXISTS' found at line 1, column 5 - Native error: 30488"},
      {"(IF NOT c INTEGER)", 30489, "Token 'EXISTS' expected, but 'c' found at line 1, column 9 - Native error: 30489"},
  };
  for (const TListErrorCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TParsedList parsed;
    // RaisesKDXError must see both the code and the whole message. A parse that completes without
    // raising fails the case.
    EXPECT_TRUE(RaisesKDXError([&] { ParseList(c.Text, parsed); }, c.Code, c.Message));
  }
}

// The first column is applied over a definition that already holds other values. This shows which
// fields are always overwritten and which are written only when the SQL gave them.
TEST(ColumnListParser, OnlyWrittenSettingsReachTheAdvancedDefinition) {
  TParsedList parsed;
  ParseList("(n INTEGER NOT NULL, s CHAR(8) DEFAULT 'x', b BLOB BLOBBLOCKSIZE 512)", parsed);
  TKDXAdvFieldDef existing;
  existing.SetName("old");
  existing.SetAdvancedType(aftString);
  existing.SetSize(40);
  existing.SetAutoincIncrement(3);
  existing.SetBlobBlockSize(9000);
  ApplySQLFieldDef(parsed.Defs.GetItem(0), existing);
  EXPECT_EQ(existing.Name(), "n");
  EXPECT_EQ(existing.AdvancedType(), aftInteger);
  // Name, type and size are always written: the INTEGER column's size of 0 replaces the old 40.
  EXPECT_EQ(existing.Size(), 0);
  // The written NOT NULL becomes Required.
  EXPECT_TRUE(existing.Required());
  EXPECT_EQ(existing.AutoincIncrement(), 3);  // not written: kept
  // BLOBBLOCKSIZE was given only on column b, so the value 9000 stays, just as the autoinc
  // increment of 3 did.
  EXPECT_EQ(existing.BlobBlockSize(), 9000);
  EXPECT_TRUE(existing.DefaultValue().IsNull());

  TKDXAdvFieldDef s;
  ApplySQLFieldDef(parsed.Defs.GetItem(1), s);
  // A string default is stored as a quoted expression, so 'x' arrives with its double quotes. This
  // is the same form the quote-doubling case checks.
  EXPECT_EQ(s.DefaultValue().GetAsString(), "\"x\"");
  // A fresh definition with no NOT NULL stays not required.
  EXPECT_FALSE(s.Required());
  TKDXAdvFieldDef b;
  ApplySQLFieldDef(parsed.Defs.GetItem(2), b);
  EXPECT_EQ(b.BlobBlockSize(), 512);
}

// Clauses come out in the order they appear, so the column-level UNIQUE on a is first. Unnamed
// primary and unique clauses are named "C_PK$" or "C_Unique$" followed by their columns joined
// with "$". An unnamed plain INDEX gets "i$" followed by its columns, and a named clause keeps its
// own name.
TEST(ColumnListParser, IndexClausesGetTheirDefinitionNames) {
  TParsedList parsed;
  ParseList("(a INTEGER UNIQUE, b CHAR(2), PRIMARY KEY (a, b), UNIQUE INDEX (a, b DESC), INDEX (b NOCASE),"
            " INDEX named (a))",
            parsed);
  std::vector<std::string> got;
  for (const TKDXSQLIndexClause& clause : parsed.Indexes) {
    TKDXAdvIndexDef def;
    IndexClauseToAdvIndexDef(clause, def);
    // Fields joins every column with commas, while DescFields and CaseInsFields list only the
    // columns that carry that flag. Options is 1 for the primary clause, 2 for the unique ones,
    // and 0 for plain indexes.
    got.push_back(def.Name + "|" + def.Fields + "|" + def.DescFields + "|" + def.CaseInsFields + "|" +
                  std::to_string(def.Options));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"C_Unique$a|a|||2", "C_PK$a$b|a,b|||1", "C_Unique$a$b|a,b|b||2",
                                           "i$b|b||b|0", "named|a|||0"}));
}

}  // namespace
}  // namespace orrivane
