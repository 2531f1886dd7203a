// TKDXSQLCursorCommand: the base of the statements that yield a result
// table (SELECT, single or compound).
//
// It holds what such a statement shares: the ORDER BY of the whole
// statement and the INTO target. ORDER BY is parsed here and applied to the
// root of the statement's operator tree: a number n names the n-th output
// column (20243 beyond the columns), a name is looked up in the root (30195
// when nothing has it), and the order is always case-sensitive.
//
// ORDER BY errors (EKDXException):
//   30188 "Token '%s' expected, but '%s' found at line %d, column %d" (BY)
//   30191, 30190 "Sort specification expected, but '%s' found at line %d, column %d"
//         (none first / none after a comma, the command ending there)
//   30187, 30189 "Field name expected, but '%s' found at line %d, column %d"
//         (a token that names no column, first / after a comma)
//   30186 "Field name expected, but '%s' found at line %d, column %d" (after "table.")
//   30195 "Column '%s' from ORDER BY clause not found"
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/operator/KDXAORows.h"
#include "engine/sql/command/KDXSQLCommand.h"
#include "engine/sql/rows/KDXFromTable.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "engine/sql/command/KDXSubselectFacts.h"

namespace orrivane {

class TKDXTable;

class TKDXAONode;
class TKDXTableRows;

// One column of an ORDER BY.
struct TKDXOrderByItem {
  std::string TableName;  // the qualifier; empty when none
  std::string FieldName;  // a column name, or a 1-based column number
  bool Descending = false;
};

// What building a tree needs of the query: where result tables come from
// and how FROM tables are opened.
struct TKDXTreeContext {
  TKDXAOStore& Store;
  TKDXFromTableQuery Tables;
};

// Where a statement writes its result besides the result table.
struct TKDXIntoTarget {
  std::string DatabaseName;
  std::string TableName;  // empty: no INTO
  bool InMemory = false;  // INTO MEMORY
  bool Immediate = false;  // INTO MEMORY IMMEDIATE: the root writes the table itself
  bool Named() const { return !TableName.empty(); }
};

class TKDXSQLCursorCommand : public TKDXSQLCommand {
 public:
  ~TKDXSQLCursorCommand() override;

  // True when the statement's tree evaluates every condition in place
  // (nothing of WHERE or HAVING is left over, no derived table is complex).
  virtual bool IsSimpleSelect() = 0;
  // Builds the statement's operator tree. Live: the caller may edit the
  // result, so a single-table SELECT reads the stored table itself.
  // KeepLeftover: conditions that no node can evaluate stay with the
  // statement instead of raising. Any failure frees what was built.
  virtual std::unique_ptr<TKDXAONode> BuildOperatorTree(TKDXTreeContext& Context, bool Live, bool KeepLeftover,
                                                        TKDXAO* OuterNode, TKDXCursor* OuterCursor) = 0;
  // Builds the tree, opens it with every FROM table read-locked (20225
  // "Table is locked" when the locks cannot be had), and keeps it until the
  // next run. SELECT ... INTO is written by the root itself with
  // IMMEDIATE; otherwise the result is imported into the target table
  // afterwards (10403 "Error importing table. Cannot copy data due to
  // error: %s" when the import fails).
  void Execute(TKDXSQLDataSet* Query, const TKDXExecuteOptions& Options, bool& ResultReadOnly) override;
  // Asked before Execute: the tree Execute builds is kept so that Reopen
  // can open it again (a sub-select run for each enclosing row).
  void KeepTreeForReopen() { FKeepForReopen = true; }
  // Asked before Execute: the caller reads no more than the first Count
  // rows of the result (EXISTS one, a scalar sub-select two), so a SELECT
  // with no TOP of its own copies no more (-1: every row).
  void LimitRows(int64_t Count) { FRowLimit = Count; }
  // Asked before Execute: the caller reads the result once, in order,
  // through the root's First, Next, Eof and column values, and asks for no
  // count, bookmark or stored rows (a sub-select reading its rows).
  void ReadRowsOnce() { FReadRowsOnce = true; }
  // Asked before Execute: the caller asks only whether the result has a
  // row (an EXISTS): the tree is told so once built (ReadAnyRowOnly).
  void ReadAnyRowOnly() { FAnyRowOnly = true; }
  // Opens the tree of the last Execute again, as Execute opens it, with the
  // enclosing query's node and cursor showing their current row; nothing
  // is parsed or planned again. False, with nothing done, when there is no
  // tree kept for that (the caller then runs the statement anew).
  bool Reopen(TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  // The cursor and the component of the root's result table.
  TKDXCursor* GetResultCursor() override;
  TKDXDataSet* GetResultDataSet() override;
  // The root's result rows (with the projection that names the output
  // columns); null before a run.
  TKDXTableRows* ResultRows() const;
  // The root of the tree the last run built; null before a run.
  TKDXAONode* Tree() const { return FTree.get(); }
  // Once its result is read no more (the statement is freed next): the
  // store of the last run with the tree's result tables given back to it,
  // emptied, for the next run of the same text (UseResultTables); null
  // when there is none to give (no run, or an INTO target).
  std::unique_ptr<TKDXTableStore> GiveBackResultTables();
  // Asked before Execute: Store, given back by the statement of the last
  // run, makes the result tables when it serves this query as a new store
  // would (TKDXTableStore::ForQuery), so that a tree of the same shape
  // reuses its tables instead of creating and deleting new ones.
  void UseResultTables(std::unique_ptr<TKDXTableStore> Store) { FGivenStore = std::move(Store); }

  const std::vector<TKDXOrderByItem>& OrderBy() const { return FOrderBy; }
  const TKDXIntoTarget& Into() const { return FInto; }

  // Applies the ORDER BY to Root (see the file comment).
  void ApplyOrderBy(TKDXAONode& Root) const;
  // Copies the result of the last run into Target (a closed component,
  // which the import creates): the shown columns under the names shown,
  // the query's database component silent meanwhile. 10403 when the import
  // fails.
  void ImportResult(TKDXDataSet& Query, TKDXTable& Target);

 protected:
  using TKDXSQLCommand::TKDXSQLCommand;

  // ORDER BY at the token in hand, when it is ORDER.
  void ParseOrderBy();
  // Counts, for Level's life, one more level of query expressions nested in
  // the text, opened at the token in hand: a derived table, or a parenthesis
  // around a FROM reference or a query expression. They nest the parser as
  // sub-selects do and share their limit: 30509 "Expression nested too
  // deeply at line %d, column %d" beyond it (KDXSubselectFacts.h). Nothing is
  // counted without a query.
  void EnterNesting(std::optional<TKDXSubselectFacts::TNesting>& Level) const;
  // Copies the root's result into the INTO table of the parsed database
  // (the query's when none was written; "MEMORY" when in memory).
  void ImportIntoTable(TKDXDataSet& Query);
  // Opens FTree with its tables locked; a leaf at the top filters through
  // its cursor.
  void OpenTree(bool AsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  // Renames the columns Stored of Target to the names Shown (where given).
  static void NameColumnsAsShown(TKDXTable& Target, const std::vector<std::string>& Stored,
                                 const std::vector<std::string>& Shown);

  TKDXIntoTarget FInto;
  std::vector<TKDXOrderByItem> FOrderBy;
  std::unique_ptr<TKDXTableStore> FGivenStore;  // from the last run, for Execute
  std::unique_ptr<TKDXTableStore> FStore;       // makes the result tables of FTree
  std::unique_ptr<TKDXAONode> FTree;    // remade by each Execute
  std::vector<TKDXTableRows*> FKeptLeaves;  // of FTree when kept for reopening (TreeLeaves)
  bool FKeepForReopen = false;
  int64_t FRowLimit = -1;
  bool FReadRowsOnce = false;
  bool FAnyRowOnly = false;
  bool FReopenable = false;  // FTree keeps what opening it again needs
};

}  // namespace orrivane
