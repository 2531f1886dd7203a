// ORDER BY of a statement with a result: its syntax and how it names the
// root's columns.
#include "engine/sql/command/KDXSQLCursorCommand.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/operator/KDXAONode.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/command/KDXSQLDataSet.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "engine/sql/rows/KDXTreeLocks.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/Format.h"

namespace orrivane {

namespace {

constexpr std::string_view kSortExpected = "Sort specification expected, but '%s' found at line %d, column %d";
constexpr std::string_view kSortFieldExpected = "Field name expected, but '%s' found at line %d, column %d";

bool IsSortNameKind(TTokenKind Kind) {
  return Kind == tktString || Kind == tktQuotedString || Kind == tktBracketedString || Kind == tktInt ||
         Kind == tktReservedWord || Kind == tktParameter;
}

// A whole decimal number: an ORDER BY position.
bool ParsePosition(const std::string& Text, int32_t& Position) {
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data(), end, Position);
  return ec == std::errc() && ptr == end && !Text.empty();
}

}  // namespace

TKDXSQLCursorCommand::~TKDXSQLCursorCommand() = default;

void TKDXSQLCursorCommand::Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions& Options, bool& ResultReadOnly) {
  const bool AsRoot = Options.AsRoot, RequestLive = Options.RequestLive;
  TKDXAO* OuterNode = Options.OuterNode;
  TKDXCursor* OuterCursor = Options.OuterCursor;
  FRowsAffected = 0;
  FTree.reset();
  FKeptLeaves.clear();
  FStore.reset();
  if (!Query) throw EKDXException(20094, "Query is not assigned");
  TKDXDataSet& query = *Query;
  FStore = TKDXTableStore::ForQuery(query, std::move(FGivenStore));
  TKDXTreeContext context{*FStore, {query.SessionName(), query.DatabaseName(), query.InMemory(), query.Database()}};
  FTree = BuildOperatorTree(context, RequestLive, false, OuterNode, OuterCursor);
  if (!FTree->IsTableNode() && FInto.Named()) {
    // The parsed database of the target is used; without one, the query's.
    const std::string database =
        !FInto.DatabaseName.empty() || FInto.InMemory ? FInto.DatabaseName : query.DatabaseName();
    FTree->SetIntoTable(FInto.InMemory || query.InMemory(), FInto.Immediate, FInto.TableName, database);
  }
  if (FReadRowsOnce && !FInto.Named()) FTree->ReadRowsOnce();
  FReopenable = FKeepForReopen && !FInto.Named() && FTree->KeepForReopen();
  FKeptLeaves = FReopenable ? TreeLeaves(*FTree) : std::vector<TKDXTableRows*>();
  OpenTree(AsRoot, OuterNode, OuterCursor);
  // Tables the last run gave back and this tree did not take (a column
  // named anew on each run makes another definition) would only wait.
  FStore->FreeKeptTables();
  if (AsRoot) ResultReadOnly = !(RequestLive && (FTree->IsTableNode() || FInto.Named()));
  // The root wrote the target itself only when it is not a leaf and was
  // told IMMEDIATE.
  if (FInto.Named() && (FTree->IsTableNode() || !FInto.Immediate)) ImportIntoTable(query);
}

void TKDXSQLCursorCommand::OpenTree(bool AsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  // One reference captured: the std::function holds it without allocating
  // (an opening per enclosing row of a sub-select).
  const struct {
    TKDXAONode& Tree;
    bool AsRoot;
    TKDXAO* OuterNode;
    TKDXCursor* OuterCursor;
  } opening{*FTree, AsRoot, OuterNode, OuterCursor};
  auto open = [&opening] { opening.Tree.Open(opening.AsRoot, opening.OuterNode, opening.OuterCursor); };
  if (FTree->KeptForReopen())
    OpenWithLeavesLocked(FKeptLeaves, open);
  else
    OpenWithTablesLocked(*FTree, open);
  // A leaf at the top is read as its stored table, by the query component
  // and by INTO alike: the table's cursor takes over the leaf's condition.
  // (IsTableNode first: a failed type lookup costs each reopening.)
  if (auto* leaf = FTree->IsTableNode() ? dynamic_cast<TKDXAOTable*>(FTree.get()) : nullptr)
    if (TKDXCursor* cursor = GetResultCursor()) leaf->FilterThroughCursor(*cursor);
}

bool TKDXSQLCursorCommand::Reopen(TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (!FTree || !FReopenable) return false;
  FRowsAffected = 0;
  FTree->RestoreForReopen();
  // A failed opening leaves the tree half made: the next run builds anew.
  FReopenable = false;
  OpenTree(true, OuterNode, OuterCursor);
  FReopenable = true;
  return true;
}

std::unique_ptr<TKDXTableStore> TKDXSQLCursorCommand::GiveBackResultTables() {
  // An INTO target's result table had its definitions cut for the import.
  if (!FTree || !FStore || FInto.Named()) return nullptr;
  FTree->GiveBackResultTables();
  return std::move(FStore);
}

void TKDXSQLCursorCommand::ImportIntoTable(TKDXDataSet& Query) {
  const bool inMemory = FInto.InMemory || Query.InMemory();
  TKDXTable target;
  target.SetSessionName(Query.SessionName());
  target.SetDatabaseName(inMemory                      ? std::string("MEMORY")
                         : FInto.DatabaseName.empty() ? Query.DatabaseName()
                                                      : FInto.DatabaseName);
  target.SetTableName(FInto.TableName);
  ImportResult(Query, target);
}

void TKDXSQLCursorCommand::ImportResult(TKDXDataSet& Query, TKDXTable& Target) {
  TKDXTable& result = ResultRows()->Table();
  // The import asks nothing of the user; the result's own indexes (sort
  // order, DISTINCT) are not the target's.
  TKDXDatabase* database = Query.Database();
  TKDXSilentScope silent(database);
  result.AdvIndexDefs().Clear();
  // The result table may hold columns the select list does not show (an
  // ORDER BY column); the target gets the shown ones, named as shown.
  const std::vector<std::string>& stored = ResultRows()->ProjectionNames();
  const std::vector<std::string>& shown = ResultRows()->ProjectionOutputNames();
  if (!stored.empty()) {
    TKDXAdvFieldDefs& defs = result.AdvFieldDefs();
    for (int32_t i = defs.Count() - 1; i >= 0; --i) {
      const std::string name = defs.GetItem(i).Name();
      if (std::none_of(stored.begin(), stored.end(), [&](const std::string& s) { return SameName(s, name); }))
        defs.Delete(name);
    }
  }
  std::string log;
  bool imported = false;
  try {
    imported = Target.ImportTable(result, log);
    if (imported) NameColumnsAsShown(Target, stored, shown);
  } catch (const std::exception& e) {
    imported = false;
    log = e.what();
  }
  if (!imported)
    throw EKDXException(10403, Format("Error importing table. Cannot copy data due to error: %s\r\n", {log}));
}

void TKDXSQLCursorCommand::NameColumnsAsShown(TKDXTable& Target, const std::vector<std::string>& Stored,
                                              const std::vector<std::string>& Shown) {
  // Through names of their own first, so that two columns may trade names.
  std::vector<std::pair<std::string, std::string>> renames;
  for (size_t i = 0; i < Stored.size() && i < Shown.size(); ++i) {
    if (Shown[i].empty() || Shown[i] == Stored[i]) continue;
    const std::string between = MakeUniqueName("Column");
    Target.RenameField(Stored[i], between);
    renames.emplace_back(between, Shown[i]);
  }
  for (const auto& [from, to] : renames) Target.RenameField(from, to);
}

TKDXTableRows* TKDXSQLCursorCommand::ResultRows() const {
  return FTree ? dynamic_cast<TKDXTableRows*>(FTree->Rows()) : nullptr;
}

TKDXDataSet* TKDXSQLCursorCommand::GetResultDataSet() {
  TKDXTableRows* rows = ResultRows();
  return rows ? &rows->Table() : nullptr;
}

TKDXCursor* TKDXSQLCursorCommand::GetResultCursor() {
  TKDXDataSet* table = GetResultDataSet();
  return table ? table->Cursor() : nullptr;
}

void TKDXSQLCursorCommand::EnterNesting(std::optional<TKDXSubselectFacts::TNesting>& Level) const {
  if (FQuery) Level.emplace(FQuery->SubselectFacts(), FToken);
}

void TKDXSQLCursorCommand::ParseOrderBy() {
  if (!IsWord(swOrder)) return;
  if (!NextToken()) RaiseUnexpectedEnd();
  if (!IsWord(swBy)) RaiseExpected(30188, "BY");
  int32_t missingCode = 30191;
  int32_t kindCode = 30187;
  for (;;) {
    if (!NextToken()) RaiseAt(missingCode, kSortExpected, {""});
    if (!IsSortNameKind(FToken.Kind)) RaiseAt(kindCode, kSortFieldExpected, {FToken.Text});
    TKDXOrderByItem item;
    item.FieldName = FToken.Kind == tktParameter ? ParameterText() : FToken.Text;
    NextToken();
    if (FToken.Kind == tktDot) {
      if (!NextToken()) RaiseUnexpectedEnd();
      if (!IsSortNameKind(FToken.Kind) || FToken.Kind == tktInt) RaiseAt(30186, kSortFieldExpected, {FToken.Text});
      item.TableName = std::move(item.FieldName);
      item.FieldName = FToken.Kind == tktParameter ? ParameterText() : FToken.Text;
      NextToken();
    }
    if (IsWord(swDesc)) {
      item.Descending = true;
      NextToken();
    } else {
      TakeWord(swAsc);
    }
    FOrderBy.push_back(std::move(item));
    if (FToken.Kind != tktComma) return;
    missingCode = 30190;
    kindCode = 30189;
  }
}

void TKDXSQLCursorCommand::ApplyOrderBy(TKDXAONode& Root) const {
  if (FOrderBy.empty()) return;
  std::string fields;
  std::string descending;
  for (const TKDXOrderByItem& item : FOrderBy) {
    std::string name = item.FieldName;
    int32_t position = 0;
    std::vector<int32_t> matches;
    if (item.TableName.empty() && ParsePosition(name, position)) {
      // The column at that position itself: its shown name may be another
      // column's name (SELECT a AS k, k AS a ... ORDER BY 2).
      name = Root.GetOrderByFieldName(position - 1);
      matches.push_back(Root.VisibleFields()[position - 1]);
    } else if (Root.FindField(name, item.TableName, TKDXFieldLookup{.KeepHidden = Root.IsGroupBy(), .Unhide = true},
                              matches) == 0 ||
               matches.empty()) {
      throw EKDXException::CreateFmt(30195, "Column '%s' from ORDER BY clause not found", {name});
    }
    const std::string stored = Root.GetFieldName(matches.front(), true);
    fields += (fields.empty() ? "" : ";") + stored;
    if (item.Descending) descending += (descending.empty() ? "" : ";") + stored;
  }
  Root.SetOrderBy(fields, descending, "");
}

}  // namespace orrivane
