// TKDXExprNodeSubquery: a sub-select inside an expression (a scalar
// operand, IN, EXISTS, a quantified comparison, a row of values for UPDATE).
//
// The node remembers where the SELECT starts in the statement's lexer and
// parses a fresh compound-query command (TKDXSQLUnion) from there when it
// must build a tree, because building a command's tree consumes its
// conditions. A SELECT that needs columns of the enclosing query (a
// correlated one) is built and opened once; for every later evaluation its
// tree is opened again with the enclosing row bound in, so that its scans
// choose their ranges and seeks on the new values, without parsing or
// planning (a tree with a node that cannot be opened twice, a join or a set
// operation, is built anew each time). Any other runs once, and the node
// keeps what it read of the result. What the planning learns (correlated or
// not, the shown column's type and size, the enclosing columns read) is
// kept per place in the text (KDXSubselectFacts.h), so that planning the
// statement costs time linear in the sub-selects' nesting depth.
//
// The statement's lexer must outlive the node. Every path that moves the
// lexer (parsing again, planning) puts it back where it was, and a run that
// lends the outer cursor the enclosing row gives the cursor its own buffer
// back, errors included.
//
// Errors (EKDXException), besides those of parsing and running the SELECT:
//   20246 "Subquery must have only one result field, but subquery's FieldCount=%d"
//   20249 "Subquery must have one row, but it contains 0 rows"
//   20247 "Subquery must have only one row"
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "engine/query/expr/KDXExprSubquery.h"

namespace orrivane {

class TKDXAONode;
class TKDXEnclosingScope;
class TKDXInListSet;
class TKDXLexer;
class TKDXSQLDataSet;
class TKDXSQLUnion;
struct TKDXSubselectFact;

class TKDXExprNodeSubquery : public TKDXExprSubquery {
 public:
  // Lexer's token in hand is the word SELECT. Parses the whole SELECT once
  // (the lexer is left on the first token after it) and decides whether it
  // is correlated: it is when it cannot be planned on its own (learnt once
  // per place in a run, KDXSubselectFacts.h); a place parsed before in the
  // run is stepped over. 30509 beyond the nesting limit of sub-selects.
  TKDXExprNodeSubquery(TKDXSQLDataSet* Query, TKDXLexer& Lexer);
  ~TKDXExprNodeSubquery() override;

  // The first column of the first row; NULL when there is no row.
  TKDXVariant& GetValue() override;
  // The first row's values into the row values (all NULL without a row).
  void FetchRow() override;
  // The row value at Index; nullptr beyond the columns.
  TKDXVariant* GetRowValue(int32_t Index) override;
  bool Exists() override;
  int IsIn(const TKDXVariant& Probe) override;
  int CompareQuantified(TKDXExprOperator Operator, TKDXQuantifier Quantifier, const TKDXVariant& Probe) override;

  // Node becomes the outer operator node the SELECT reads enclosing columns
  // from, with OuterNode's columns behind it and OuterCursor, when given, as
  // the outer cursor (its current buffer the enclosing row): a sub-select
  // may name columns of any query around it.
  void BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // Cursor becomes the outer cursor, its current buffer the enclosing row.
  void BindToCursor(TKDXCursor* Cursor, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // Buffer becomes the enclosing row.
  void BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) override;
  // The outer cursor's current buffer becomes the enclosing row again.
  void RestoreCursorBuffers() override;
  // The SELECT planned inside Node (and what encloses it) leaves nothing
  // over: once one planning has, every column it reads from outside is
  // known, and those decide for any other node.
  bool CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) override;
  // Of the SELECT's first shown column, planned in the enclosing query the
  // node is bound to.
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  bool Correlated() const { return FCorrelated; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  // A copy for the parser's alternatives: the same SELECT, nothing run.
  struct TCopy {};
  TKDXExprNodeSubquery(const TKDXExprNodeSubquery& Source, TCopy);

  // Parses the SELECT again at its remembered place.
  std::unique_ptr<TKDXSQLUnion> MakeCommand();
  // Plans the SELECT with Node and Cursor as the enclosing query and hands
  // the tree and the command to Use; the lexer's place is restored
  // afterwards.
  template <typename F>
  auto WithPlannedTree(TKDXAO* Node, TKDXCursor* Cursor, F&& Use);
  // The first shown column's type and size as planned in the enclosing
  // query bound now, kept in the fact of the place; SizeAsked tells which
  // of them the caller asks for.
  struct TTyped {
    TKDXAdvancedFieldType Type = aftNone;
    int32_t Size = 0;
  };
  TTyped FirstColumnTyped(bool SizeAsked);
  // Of Root's first shown column; SizeAsked decides which is read first.
  static TTyped ShownTyped(TKDXAONode& Root, bool SizeAsked);
  static void NoteTyped(TKDXSubselectFact& Fact, const TTyped& Typed);
  // Names were looked for outside by a planning; Alone: it left nothing
  // over, so they are all it reads there. Answers Alone.
  static bool NoteOuterNames(TKDXSubselectFact& Fact, const TKDXFields& Names, bool Alone);
  // The SELECT planned with Node and Cursor as the enclosing query leaves
  // nothing over; then Typed receives its shown column's type and size
  // (unless it shows none).
  bool PlansAloneWith(TKDXAO* Node, TKDXCursor* Cursor, std::optional<TTyped>* Typed);
  // Every one of Names is a column of Node, or else of OuterNode or
  // OuterCursor, as a column reference of the SELECT would find it.
  static bool Resolves(const TKDXFields& Names, TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  // The SELECT's tree opened for the enclosing row bound now: the kept one
  // opened again, or a new one built and run (kept when correlated).
  // Without Values the tree is asked for any row that passes first
  // (ReadAnyRowOnly); a tree so asked is not kept for a run that reads
  // values.
  TKDXAONode& OpenTree(int64_t Rows, bool Values);
  // Runs the SELECT unless an uncorrelated run already read what is asked:
  // up to Rows rows, or every row's first column with kWholeColumn; then
  // checks the column and row demands (a single row is asked for two, to
  // see a second). The SELECT copies no more rows than are read. Without
  // Values only the rows are counted (EXISTS reads no column).
  static constexpr int64_t kWholeColumn = -1;
  void Run(int64_t Rows, bool Values = true);
  void ReadResult(TKDXAONode& Root, int64_t Rows, bool Values);
  // The current row's first column into FColumn, and the first row's every
  // column into FFirstRow.
  void ReadRowValues(TKDXAONode& Root);
  // Whether a run that read Read rows has read the Asked ones.
  static bool Covers(int64_t Read, int64_t Asked) { return Read == kWholeColumn || (Asked != kWholeColumn && Read >= Asked); }
  // IN over a result read once, through FColumnSet.
  int PreparedIn(const TKDXVariant& Probe);
  // What the run has learnt of this sub-select at its place in the text.
  TKDXSubselectFact* Fact();

  TKDXSQLDataSet* FQuery;   // not owned
  TKDXLexer* FLexer;   // not owned; outlives the node
  int32_t FCommandIndex = 0;
  int32_t FPosition = 0;  // of the word SELECT
  bool FCorrelated = false;

  TKDXAO* FOuterNode = nullptr;            // not owned, or FScope
  std::unique_ptr<TKDXEnclosingScope> FScope;  // the nearest query before the ones around it
  TKDXCursor* FOuterCursor = nullptr;      // not owned
  const uint8_t* FOuterBuffer = nullptr;   // the enclosing row; not owned

  // A correlated SELECT's command with its tree, built for the enclosing
  // node and cursor beside it.
  std::unique_ptr<TKDXSQLUnion> FKept;
  std::vector<uint8_t> FEnclosingRow;  // the enclosing row while it runs
  TKDXAO* FKeptNode = nullptr;
  TKDXCursor* FKeptCursor = nullptr;
  int64_t FKeptRows = kWholeColumn;  // the rows its result is cut to
  bool FKeptAnyRow = false;          // its leaves may give any row first

  // What the last run read.
  bool FRan = false;
  int64_t FRowsAsked = 0;  // of the last run
  int32_t FColumnCount = 0;
  int64_t FRowsRead = 0;             // at most 2 unless the whole column was read
  bool FValuesRead = false;          // FFirstRow and FColumn hold the rows read
  std::deque<TKDXVariant> FFirstRow;
  std::deque<TKDXVariant> FColumn;  // the first column of the rows read

  // An uncorrelated result's column prepared for IN probes of one type
  // (KDXInListSet.h); null until the first probe after a run.
  std::unique_ptr<TKDXInListSet> FColumnSet;
  bool FColumnHasNull = false;

  std::deque<TKDXVariant> FRowValues;  // FetchRow's
  TKDXVariant FLastProbe;
  bool FLastProbeValid = false;
  int FLastAnswer = 0;
};

// Lets the expression parser make sub-selects for SQL statements.
void RegisterSubqueries();

}  // namespace orrivane
