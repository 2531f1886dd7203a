// The index statements.
#include "engine/sql/statements/KDXDDLIndexStatements.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/statements/KDXDDLTable.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

namespace {

// Two codes share this text: 30267 when the token after UNIQUE is not a reserved word, and 30268
// when it is a reserved word other than INDEX. kOnKeyword below is split the same way, into 30270
// and 30271.
constexpr const char* kIndexKeyword = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kOnKeyword = "'ON' keyword expected, but '%s' found at line %d, column %d";

// Copies the parsed reference into a component target: the database part becomes DatabaseFile, so
// an empty one means the query's own database, and the password goes along with it.
TKDXDDLTarget TargetOf(const TKDXTableName& Name) {
  return TKDXDDLTarget{Name.Database, Name.Table, Name.Password, Name.InMemory};
}

// Joins, in clause order, the names of the columns that Marked accepts, with ";" between them. For
// example, A DESC, B, C DESC with the descending test gives "A;C". If no column is marked, the
// result is an empty string.
std::string JoinNames(const TKDXSQLIndexClause& Index, bool (*Marked)(const TKDXSQLIndexColumn&)) {
  std::string list;
  for (const TKDXSQLIndexColumn& column : Index.Columns) {
    if (!Marked(column)) continue;
    if (!list.empty()) list += ";";
    list += column.Name;
  }
  return list;
}

}  // namespace

// ---- CREATE INDEX ---------------------------------------------------------

TKDXDDLCreateIndex::~TKDXDDLCreateIndex() = default;

void TKDXDDLCreateIndex::Parse() {
  NextToken();  // CREATE
  if (AtEnd()) throw EKDXException(30266, "Blank SQL command");
  // With UNIQUE, the word after it must be INDEX. Without UNIQUE, the word in hand is stepped past
  // by the ExpectNextToken below.
  if (IsWord(swUnique)) {
    FIndex.Unique = true;
    NextToken();
    if (FToken.Kind != tktReservedWord) RaiseAt(30267, kIndexKeyword, {FToken.Text});
    if (!IsWord(swIndex)) RaiseAt(30268, kIndexKeyword, {FToken.Text});
  }
  // The index name may be a plain, quoted or bracketed string, or a reserved word.
  ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 30269,
                  "index name expected, but '%s' found at line %d, column %d");
  FIndex.Name = FToken.Text;
  NextToken();
  if (FToken.Kind != tktReservedWord) RaiseAt(30270, kOnKeyword, {FToken.Text});
  if (!IsWord(swOn)) RaiseAt(30271, kOnKeyword, {FToken.Text});
  NextToken();
  // ParseTableName leaves the token after the table reference in hand, and that token must be the
  // "(".
  ParseTableName(FName);
  if (FToken.Kind != tktLeftParenthesis) {
    RaiseAt(30273, "'(' symbol expected, but '%s' found at line %d, column %d", {FToken.Text});
  }
  ParseItems();
}

// Each pass moves to the first token of one item and stops on "," or ")". A "," starts the next
// pass and ")" ends the list. For example, "(A DESC NOCASE, B)" gives A descending and
// case-insensitive, and gives B with no modifier applied.
void TKDXDDLCreateIndex::ParseItems() {
  for (;;) {
    if (!NextToken()) RaiseUnexpectedEnd();
    if (IsWord(swPassword)) {
      // A PASSWORD item sets the table's password and adds no column. The token after the password
      // must be "," or ")".
      ParsePassword(FName.Password, 30275);
      ExpectNextToken({tktComma, tktRightParenthesis}, 30276,
                      "')' or ',' symbol expected, but '%s' found at line %d, column %d");
    } else {
      if (!IsNameOrReservedWord(FToken)) RaiseAt(30274, "Field name expected, but '%s' found at line %d, column %d", {FToken.Text});
      TKDXSQLIndexColumn column;
      column.Name = FToken.Text;
      // Modifiers act; any other token up to "," or ")" is passed over.
      while (NextToken() && FToken.Kind != tktComma && FToken.Kind != tktRightParenthesis) {
        // Later modifiers win over earlier ones, so "A ASC DESC" ends up descending.
        if (IsWord(swDesc)) column.Descending = true;
        if (IsWord(swAsc)) column.Descending = false;
        if (IsKeyword(FToken, "NOCASE")) column.CaseInsensitive = true;
        if (IsKeyword(FToken, "CASE")) column.CaseInsensitive = false;
      }
      // The loop also stops when the command runs out. In that case the statement raises an error
      // instead of adding the column.
      if (AtEnd()) RaiseUnexpectedEnd();
      FIndex.Columns.push_back(std::move(column));
    }
    if (FToken.Kind == tktRightParenthesis) return;
  }
}

void TKDXDDLCreateIndex::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable table(Query, TargetOf(FName), nullptr);
  const std::string fields = JoinNames(FIndex, [](const TKDXSQLIndexColumn&) { return true; });
  const std::string desc = JoinNames(FIndex, [](const TKDXSQLIndexColumn& C) { return C.Descending; });
  const std::string nocase = JoinNames(FIndex, [](const TKDXSQLIndexColumn& C) { return C.CaseInsensitive; });
  // A unique index gets ixUnique and any other index gets empty options. The descending and
  // case-insensitive columns are passed by name, as ";" lists.
  table.Table().AddIndex(FIndex.Name, fields, FIndex.Unique ? ixUnique : TIndexOptions{}, desc, nocase);
}

// ---- DROP INDEX -----------------------------------------------------------

TKDXDDLDropIndex::~TKDXDDLDropIndex() = default;

void TKDXDDLDropIndex::Parse() {
  NextToken();  // DROP
  NextToken();  // INDEX
  if (AtEnd()) RaiseAt(30278, "Unexpected end of SQL command found at line %d, column %d", {});
  TKDXTableNameCodes codes;
  codes.Password = 30282;
  ParseTableName(FName, codes);
  // With a dot, the token after it is the index name. Without one, the two parts read as Database
  // and Table move one place down. For example, "DROP INDEX Orders.ByDate" gives table Orders and
  // index ByDate. A single name leaves the table empty and raises 30498, with that name as the
  // text.
  if (FToken.Kind == tktDot) {
    if (!NextToken()) RaiseAt(30281, "Unexpected end of SQL command found at line %d, column %d", {});
    FIndexName = FToken.Text;
    NextToken();
  } else {
    FIndexName = std::move(FName.Table);
    FName.Table = std::move(FName.Database);
    FName.Database.clear();
    if (FName.Table.empty()) RaiseAt(30498, "Table name expected, but '%s' found at line %d, column %d", {FIndexName});
  }
  // An optional PASSWORD may follow the index reference.
  if (IsWord(swPassword)) {
    ParsePassword(FName.Password, 30282);
    NextToken();
  }
}

void TKDXDDLDropIndex::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable table(Query, TargetOf(FName), nullptr);
  table.Table().DeleteIndex(FIndexName);
}

}  // namespace orrivane
