// The table statements.
#include "engine/sql/statements/KDXDDLTableStatements.h"

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/statements/KDXColumnListParser.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

namespace {

// Two codes share this text: 30253 when the token after the table is not a reserved word, and
// 30252 when it is a reserved word that names no action.
constexpr const char* kActionExpected = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";

}  // namespace

// ---- the shared part ------------------------------------------------------

TKDXDDLTableManipulation::~TKDXDDLTableManipulation() = default;

// CREATE TABLE passes 2 and lands on the token after TABLE. If nothing follows, the error is
// "Blank SQL command" under the caller's code.
void TKDXDDLTableManipulation::SkipStatementWords(int Count, int32_t BlankCode) {
  for (int i = 0; i < Count; ++i) NextToken();
  if (AtEnd()) throw EKDXException(BlankCode, "Blank SQL command");
}

void TKDXDDLTableManipulation::ParseColumnList() {
  // The column parser moves the shared token and stops on ")". The NextToken here steps past that
  // ")" so the statement goes on after the list.
  TKDXColumnListParser(FLexer, FToken, FQuery).Parse(FFieldDefs, FIndexes);
  NextToken();
}

void TKDXDDLTableManipulation::ExpectEnd() {
  if (!AtEnd()) RaiseAt(30246, "Unexpected token '%s' found at line %d, column %d", {FToken.Text});
}

TKDXDDLTarget TKDXDDLTableManipulation::Target() const {
  return TKDXDDLTarget{FName.Database, FName.Table, FName.Password, FName.InMemory};
}

// ---- CREATE TABLE ---------------------------------------------------------

void TKDXDDLCreateTable::Parse() {
  SkipStatementWords(2, 30249);  // CREATE TABLE
  // Each word is checked in turn. For example, "IF EXISTS" raises 30486 at the token EXISTS.
  if (IsKeyword(FToken, "IF")) {
    NextToken();
    if (!IsKeyword(FToken, "NOT")) RaiseExpected(30486, "NOT");
    NextToken();
    if (!IsKeyword(FToken, "EXISTS")) RaiseExpected(30487, "EXISTS");
    NextToken();
    FIfNotExists = true;
  }
  // The table reference must leave "(" in hand, because the column list parser raises 30226
  // otherwise.
  ParseTableName(FName);
  ParseColumnList();
  ExpectEnd();
}

void TKDXDDLCreateTable::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  // The component is built with the columns, and the existence check comes before any index is
  // set.
  TKDXDDLTable table(Query, Target(), &FFieldDefs);
  if (table.Table().Exists()) {
    // With IF NOT EXISTS, an existing table ends the run with nothing done and 0 rows affected.
    if (FIfNotExists) return;
    throw EKDXException::CreateFmt(30247, "Cannot create table. Table '%s' already exists", {FName.Table});
  }
  // Indexes are set before CreateTable so that the new table is created with them.
  table.SetIndexes(FIndexes);
  WrapTableError(30248, "Error creating table: '%s'", [&] { table.Table().CreateTable(); });
}

// ---- DROP TABLE -----------------------------------------------------------

void TKDXDDLDropTable::Parse() {
  SkipStatementWords(2, 30251);  // DROP TABLE
  if (IsKeyword(FToken, "IF")) {
    NextToken();
    if (!IsKeyword(FToken, "EXISTS")) RaiseExpected(30485, "EXISTS");
    NextToken();
    FIfExists = true;
  }
  ParseTableName(FName);
  ExpectEnd();
}

void TKDXDDLDropTable::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable table(Query, Target(), nullptr);
  // A missing table is no error, IF EXISTS or not.
  WrapTableError(30250, "Error dropping table: '%s'", [&] {
    // The existence check runs inside the wrapper, so a failure there is also reported as 30250.
    if (table.Table().Exists()) table.Table().DeleteTable();
  });
}

// ---- TRUNCATE TABLE -------------------------------------------------------

void TKDXDDLTruncateTable::Parse() {
  SkipStatementWords(1, 30490);  // TRUNCATE
  // TABLE is optional: "TRUNCATE Orders" and "TRUNCATE TABLE Orders" parse the same, with 30490
  // for a blank command either way.
  if (IsWord(swTable)) SkipStatementWords(1, 30490);
  ParseTableName(FName);
  ExpectEnd();
}

void TKDXDDLTruncateTable::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable table(Query, Target(), nullptr);
  WrapTableError(30491, "Error truncating table: '%s'", [&] { table.Table().EmptyTable(); });
}

// ---- ALTER TABLE and RENAME TABLE -----------------------------------------

std::string TKDXDDLAlterTable::ParseRenameTarget(int32_t Code) {
  // TO must be the token in hand. The token after it must be a name or reserved word, and if it is
  // not, the same Code is raised. The token after the new name is left in hand.
  if (!IsKeyword(FToken, "TO")) RaiseExpected(Code, "TO");
  if (!NextToken()) RaiseUnexpectedEnd();
  if (!IsNameOrReservedWord(FToken)) RaiseExpected(Code, "TO");
  std::string name = FToken.Text;
  NextToken();
  return name;
}

void TKDXDDLAlterTable::Parse() {
  SkipStatementWords(2, 30261);  // ALTER TABLE
  ParseTableName(FName);
  if (AtEnd()) RaiseUnexpectedEnd();
  if (FToken.Kind != tktReservedWord) RaiseAt(30253, kActionExpected, {FToken.Text});
  // ADD and MODIFY parse alike. They differ only in ChangeDefinitions, where ADD needs a new name
  // and MODIFY needs an existing one.
  if (IsKeyword(FToken, "ADD") || IsKeyword(FToken, "MODIFY")) {
    FAction = IsKeyword(FToken, "ADD") ? atAdd : atModify;
    // The token after ADD or MODIFY must be the "(" that opens the column list.
    if (!NextToken()) RaiseUnexpectedEnd();
    ParseColumnList();
  } else if (IsKeyword(FToken, "DROP")) {
    FAction = atDrop;
    // The token after DROP ("(" or COLUMN) is passed over unexamined.
    NextToken();
    NextToken();
    // If the command ends after the two skipped tokens, 10408 is raised before ParseNameList runs.
    if (AtEnd()) {
      RaiseAt(10408, "Field name expected, but expression '%s...' found at line %d, column %d", {FToken.Text});
    }
    ParseNameList(FDropColumns);
  } else if (IsKeyword(FToken, "RENAME")) {
    if (!NextToken()) RaiseUnexpectedEnd();
    // "RENAME TO U" renames the table. "RENAME COLUMN A TO B", or the same without COLUMN, records
    // A in FOldNames and B in FNewNames.
    if (IsKeyword(FToken, "TO")) {
      FAction = atRenameTable;
      FNewTableName = ParseRenameTarget(30352);
      return;
    }
    FAction = atRenameColumn;
    // COLUMN is optional, and when it is written, the old column name must follow it.
    if (IsKeyword(FToken, "COLUMN") && !NextToken()) RaiseUnexpectedEnd();
    FOldNames.push_back(FToken.Text);
    NextToken();
    FNewNames.push_back(ParseRenameTarget(30352));
  } else {
    RaiseAt(30252, kActionExpected, {FToken.Text});
  }
}

// For ADD, a name already present raises 30351, unless the column was written IF NOT EXISTS, in
// which case it is skipped. For MODIFY, a missing name raises 30259; otherwise the written
// settings are applied over the existing definition. Drops run last, by name.
void TKDXDDLAlterTable::ChangeDefinitions(TKDXTable& Table) {
  TKDXAdvFieldDefs& defs = Table.AdvFieldDefs();
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TSQLFieldDef& column = FFieldDefs.GetItem(i);
    TKDXAdvFieldDef* existing = defs.Find(column.Name());
    if (FAction == atAdd) {
      if (existing != nullptr) {
        if (column.IfNotExists()) continue;
        throw EKDXException::CreateFmt(30351, "Field by name '%s' already exists", {column.Name()});
      }
      ApplySQLFieldDef(column, defs.Add());
    } else {
      if (existing == nullptr) throw EKDXException::CreateFmt(30259, "Field '%s' not found", {column.Name()});
      ApplySQLFieldDef(column, *existing);
    }
  }
  for (const std::string& name : FDropColumns) defs.Delete(name);
}

void TKDXDDLAlterTable::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  TKDXDDLTable table(Query, Target(), nullptr);
  WrapTableError(30265, "Error altering table: '%s'", [&] {
    TKDXTable& t = table.Table();
    switch (FAction) {
      case atRenameColumn:
        // Names are paired by position. ALTER TABLE parses one pair per statement.
        for (size_t i = 0; i < FOldNames.size(); ++i) t.RenameField(FOldNames[i], FNewNames[i]);
        return;
      case atRenameTable:
        t.RenameTable(FNewTableName);
        return;
      default:
        break;
    }
    // Opening and closing leaves the component holding the table's current
    // definitions, which the action then changes.
    t.Open();
    t.Close();
    ChangeDefinitions(t);
    // The parsed indexes are added on top of those read from the table by Open.
    table.AddIndexes(FIndexes);
    std::string log;
    // RestructureTable reports failure through its return value, and the log it fills becomes the
    // message of 30347.
    if (!t.RestructureTable(log)) throw EKDXException::CreateFmt(30347, "Restructure table error: '%s'", {log});
  });
}

void TKDXDDLRenameTable::Parse() {
  SkipStatementWords(1, 30354);  // RENAME
  if (IsWord(swTable)) SkipStatementWords(1, 30354);
  ParseTableName(FName);
  FAction = atRenameTable;
  // RENAME TABLE reuses the ALTER TABLE fields. With atRenameTable set, the inherited Run takes
  // the RenameTable path. A missing TO here raises 30355.
  FNewTableName = ParseRenameTarget(30355);
}

}  // namespace orrivane
