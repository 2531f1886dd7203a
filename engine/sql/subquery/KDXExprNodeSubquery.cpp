// Running a sub-select and answering the tests of its expression from what
// the run read.
#include "engine/sql/subquery/KDXExprNodeSubquery.h"

#include <algorithm>
#include <optional>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/operator/KDXAONode.h"
#include "engine/sql/command/KDXSQLUnion.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXInListSet.h"
#include "engine/sql/subquery/KDXEnclosingScope.h"
#include "engine/sql/subquery/KDXOuterNames.h"
#include "engine/sql/command/KDXSubselectFacts.h"
#include "engine/sql/command/KDXSQLDataSet.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/scan/KDXScan.h"

namespace orrivane {

namespace {

// Puts the lexer back on the command and token it was on, however the scope
// ends: a sub-select parsed again must not move the statement around it.
class TLexerPlace {
 public:
  explicit TLexerPlace(TKDXLexer& Lexer)
      : FLexer(Lexer), FCommand(Lexer.CurrentCommandIndex()), FPosition(Lexer.GetPosition()) {}
  ~TLexerPlace() {
    FLexer.SetCurrentCommandIndex(FCommand);
    FLexer.SetPosition(FPosition);
  }
  TLexerPlace(const TLexerPlace&) = delete;
  TLexerPlace& operator=(const TLexerPlace&) = delete;

 private:
  TKDXLexer& FLexer;
  int32_t FCommand;
  int32_t FPosition;
};

int32_t ShownColumnCount(const TKDXAONode& Root) {
  return Root.VisibleFields().empty() ? Root.FieldLinkCount() : static_cast<int32_t>(Root.VisibleFields().size());
}

std::unique_ptr<TKDXExprSubquery> MakeSubquery(TKDXSQLDataSet* Query, TKDXLexer& Lexer) {
  return std::make_unique<TKDXExprNodeSubquery>(Query, Lexer);
}

}  // namespace

void RegisterSubqueries() { SetKDXSubqueryMaker(&MakeSubquery); }

TKDXExprNodeSubquery::TKDXExprNodeSubquery(TKDXSQLDataSet* Query, TKDXLexer& Lexer)
    : FQuery(Query),
      FLexer(&Lexer),
      FCommandIndex(Lexer.CurrentCommandIndex()),
      FPosition(Lexer.GetPosition()) {
  if (!FQuery) throw EKDXException(20094, "Query is not assigned");
  TKDXSubselectFacts& facts = FQuery->SubselectFacts();
  // The text at a known place parsed without error, at the deepest nesting
  // it has (the statement's own parse comes first): each parse of the query
  // around it steps over it rather than parsing every level inside again.
  if (const TKDXSubselectFact* known = facts.Find(FCommandIndex, FPosition)) {
    FCorrelated = known->Correlated;
    Lexer.SetPosition(known->End);
    return;
  }
  TToken select;
  Lexer.GetCurrentToken(select);
  TKDXSubselectFacts::TNesting level(facts, select);
  // Parsed here so that its errors come with the statement's; the lexer
  // stays after the SELECT.
  facts.NoteParse(FCommandIndex, FPosition);
  TKDXSQLCommand::Create<TKDXSQLUnion>(Lexer, FQuery);
  const int32_t end = Lexer.GetPosition();
  std::optional<TTyped> typed;
  FCorrelated = !PlansAloneWith(nullptr, nullptr, &typed);
  TKDXSubselectFact& fact = facts.Add(FCommandIndex, FPosition, FCorrelated, end);
  // Planned alone, it reads nothing of the enclosing query: its column is
  // typed as anywhere.
  if (!FCorrelated && typed) NoteTyped(fact, *typed);
}

TKDXSubselectFact* TKDXExprNodeSubquery::Fact() { return FQuery->SubselectFacts().Find(FCommandIndex, FPosition); }

TKDXExprNodeSubquery::TKDXExprNodeSubquery(const TKDXExprNodeSubquery& Source, TCopy)
    : FQuery(Source.FQuery),
      FLexer(Source.FLexer),
      FCommandIndex(Source.FCommandIndex),
      FPosition(Source.FPosition),
      FCorrelated(Source.FCorrelated) {
  SetDemands(Source.OneColumn(), Source.OneRow());
}

TKDXExprNodeSubquery::~TKDXExprNodeSubquery() = default;

std::unique_ptr<TKDXExprNode> TKDXExprNodeSubquery::CloneNode() const {
  return std::unique_ptr<TKDXExprNode>(new TKDXExprNodeSubquery(*this, TCopy{}));
}

std::unique_ptr<TKDXSQLUnion> TKDXExprNodeSubquery::MakeCommand() {
  FQuery->SubselectFacts().NoteParse(FCommandIndex, FPosition);
  FLexer->SetCurrentCommandIndex(FCommandIndex);
  FLexer->SetPosition(FPosition);
  return TKDXSQLCommand::Create<TKDXSQLUnion>(*FLexer, FQuery);
}

template <typename F>
auto TKDXExprNodeSubquery::WithPlannedTree(TKDXAO* Node, TKDXCursor* Cursor, F&& Use) {
  FQuery->SubselectFacts().NotePlanning(FCommandIndex, FPosition);
  TLexerPlace place(*FLexer);
  std::unique_ptr<TKDXSQLUnion> command = MakeCommand();
  TKDXDataSet& query = *FQuery;
  std::unique_ptr<TKDXTableStore> store = TKDXTableStore::ForQuery(query);
  TKDXTreeContext context{*store, {query.SessionName(), query.DatabaseName(), query.InMemory(), query.Database()}};
  std::unique_ptr<TKDXAONode> tree = command->BuildOperatorTree(context, true, true, Node, Cursor);
  return Use(*tree, *command);
}

bool TKDXExprNodeSubquery::PlansAloneWith(TKDXAO* Node, TKDXCursor* Cursor, std::optional<TTyped>* Typed) {
  return WithPlannedTree(Node, Cursor, [&](TKDXAONode& Root, TKDXSQLUnion& Command) {
    const bool alone = Command.IsSimpleSelect();
    if (alone && ShownColumnCount(Root) > 0) *Typed = ShownTyped(Root, false);
    return alone;
  });
}

TKDXExprNodeSubquery::TTyped TKDXExprNodeSubquery::ShownTyped(TKDXAONode& Root, bool SizeAsked) {
  const int32_t no = Root.GetVisibleFieldNo(0);
  TTyped t;
  if (SizeAsked) t.Size = Root.GetFieldSize(no);
  t.Type = Root.GetFieldType(no);
  if (!SizeAsked) t.Size = Root.GetFieldSize(no);
  return t;
}

void TKDXExprNodeSubquery::NoteTyped(TKDXSubselectFact& Fact, const TTyped& Typed) {
  Fact.DataType = Typed.Type;
  Fact.DataSize = Typed.Size;
}

bool TKDXExprNodeSubquery::NoteOuterNames(TKDXSubselectFact& Fact, const TKDXFields& Names, bool Alone) {
  if (Alone) Fact.OuterNames = Names;
  for (const TKDXFieldName& name : Names) Fact.SomeOuterNames.push_back(name);
  return Alone;
}

bool TKDXExprNodeSubquery::Resolves(const TKDXFields& Names, TKDXAO* Node, TKDXAO* OuterNode,
                                    TKDXCursor* OuterCursor) {
  // Seen from inside the SELECT, as its own column references see them.
  std::optional<TKDXEnclosingScope> scope;
  if (Node && OuterNode) scope.emplace(*Node, *OuterNode);
  TKDXAO* enclosing = scope ? &*scope : Node ? Node : OuterNode;
  for (const TKDXFieldName& name : Names) {
    TKDXExprNodeField column(nullptr, name.TableName, name.FieldName);
    if (!column.CanEvaluateIn(nullptr, enclosing, OuterCursor, false)) return false;
  }
  return true;
}

// A SELECT that plans alone plans with any enclosing node. A correlated one
// is planned with Node around it until a planning succeeds; that planning
// noted every column it reads from outside, and from then on those names
// alone answer. A failed planning notes some of them (it may stop at the
// first it misses): one of those missing answers no at once.
bool TKDXExprNodeSubquery::CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool) {
  if (!FCorrelated) return true;
  TKDXSubselectFact* fact = Fact();
  if (fact && fact->OuterNames) return Resolves(*fact->OuterNames, Node, OuterNode, OuterCursor);
  if (fact && !Resolves(fact->SomeOuterNames, Node, OuterNode, OuterCursor)) return false;
  std::optional<TKDXEnclosingScope> scope;
  if (Node && OuterNode) scope.emplace(*Node, *OuterNode);
  TKDXOuterNames enclosing(scope ? &*scope : Node ? Node : OuterNode);
  std::optional<TTyped> typed;
  const bool alone = PlansAloneWith(&enclosing, OuterCursor, &typed);
  if (!fact) return alone;
  // The planning that finds every column typed the shown one too.
  if (typed && !fact->DataType) NoteTyped(*fact, *typed);
  return NoteOuterNames(*fact, enclosing.Names(), alone);
}

// Typed as planned in the enclosing query it is bound to: a shown column may
// be computed from the enclosing row. That row's columns are the same ones
// wherever the text is planned, so the sub-select is typed once for the
// run, correlated or not: every copy of it answers the same.
TKDXAdvancedFieldType TKDXExprNodeSubquery::GetDataType() { return FirstColumnTyped(false).Type; }

int32_t TKDXExprNodeSubquery::GetDataSize() { return FirstColumnTyped(true).Size; }

// One planning gives both the type and the size, so the one asked second
// costs no planning of its own. The one asked is read first: a tree showing
// no column raises that one's error, as it would alone. A correlated one
// notes on the way the enclosing columns it reads, so that CanEvaluateIn
// needs no planning of its own; a planning there that found them all, or
// the one alone of an uncorrelated one, has typed the column already.
TKDXExprNodeSubquery::TTyped TKDXExprNodeSubquery::FirstColumnTyped(bool SizeAsked) {
  TKDXSubselectFact* fact = Fact();
  if (fact && fact->DataType && fact->DataSize) return {*fact->DataType, *fact->DataSize};
  std::optional<TKDXOuterNames> enclosing;
  if (FOuterNode && FCorrelated && fact && !fact->OuterNames) enclosing.emplace(FOuterNode);
  bool alone = false;
  const TTyped typed = WithPlannedTree(enclosing ? &*enclosing : FOuterNode, FOuterCursor,
                                       [&](TKDXAONode& Root, TKDXSQLUnion& Command) {
                                         alone = Command.IsSimpleSelect();
                                         return ShownTyped(Root, SizeAsked);
                                       });
  if (fact) {
    NoteTyped(*fact, typed);
    if (enclosing) NoteOuterNames(*fact, enclosing->Names(), alone);
  }
  return typed;
}

void TKDXExprNodeSubquery::BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  // The same nodes again (the enclosing tree opened again) keep the scope,
  // which the kept tree reads the enclosing row through.
  if (!(FScope && Node && OuterNode && FScope->Joins(*Node, *OuterNode))) {
    FScope.reset();
    if (Node && OuterNode) FScope = std::make_unique<TKDXEnclosingScope>(*Node, *OuterNode);
  }
  FOuterNode = FScope ? FScope.get() : Node ? Node : OuterNode;
  if (OuterCursor) BindToCursor(OuterCursor, nullptr, nullptr);
}

void TKDXExprNodeSubquery::BindToCursor(TKDXCursor* Cursor, TKDXAO*, TKDXCursor*) {
  FOuterCursor = Cursor;
  FOuterBuffer = Cursor ? Cursor->CurrentRecordBuffer() : nullptr;
}

void TKDXExprNodeSubquery::BindToRecordBuffer(const uint8_t* Buffer, bool) { FOuterBuffer = Buffer; }

void TKDXExprNodeSubquery::RestoreCursorBuffers() {
  FOuterBuffer = FOuterCursor ? FOuterCursor->CurrentRecordBuffer() : nullptr;
}

void TKDXExprNodeSubquery::Run(int64_t Rows, bool Values) {
  if (OneRow() && Rows != kWholeColumn) Rows = std::max<int64_t>(Rows, 2);
  if (FCorrelated || !FRan || !Covers(FRowsAsked, Rows) || (Values && !FValuesRead)) {
    FRan = false;
    {
      // The outer cursor shows the enclosing row while the SELECT reads it,
      // and its own buffer again however the run ends. The row is copied to
      // one place for every run: the kept tree's references to the outer
      // cursor were bound to that place.
      std::optional<TKDXCursorBufferSwap> enclosingRow;
      if (FOuterCursor && FOuterBuffer) {
        FEnclosingRow.assign(FOuterBuffer, FOuterBuffer + FOuterCursor->RecordBufferSize());
        enclosingRow.emplace(*FOuterCursor, FEnclosingRow.data());
      }
      ReadResult(OpenTree(Rows, Values), Rows, Values);
      // An uncorrelated SELECT runs once: its tree is not kept.
      if (!FCorrelated) FKept.reset();
    }
    FRan = true;
    FRowsAsked = Rows;
  }
  if (OneColumn() && FColumnCount != 1)
    throw EKDXException::CreateFmt(20246, "Subquery must have only one result field, but subquery's FieldCount=%d",
                                   {FColumnCount});
  if (OneRow() && FRowsRead == 0) throw EKDXException(20249, "Subquery must have one row, but it contains 0 rows");
  if (OneRow() && FRowsRead > 1) throw EKDXException(20247, "Subquery must have only one row");
}

TKDXAONode& TKDXExprNodeSubquery::OpenTree(int64_t Rows, bool Values) {
  if (FKept && FKeptNode == FOuterNode && FKeptCursor == FOuterCursor && Covers(FKeptRows, Rows) &&
      !(Values && FKeptAnyRow) && FKept->Reopen(FOuterNode, FOuterCursor))
    return *FKept->Tree();
  FKept.reset();
  TLexerPlace place(*FLexer);
  std::unique_ptr<TKDXSQLUnion> command = MakeCommand();
  if (FCorrelated) command->KeepTreeForReopen();
  command->LimitRows(Rows);
  command->ReadRowsOnce();
  // EXISTS reads no column of its one row: any row that passes answers it.
  if (!Values) command->ReadAnyRowOnly();
  bool readOnly = false;
  command->Execute(FQuery, {.OuterNode = FOuterNode, .OuterCursor = FOuterCursor, .RequestLive = true}, readOnly);
  FKept = std::move(command);
  FKeptNode = FOuterNode;
  FKeptCursor = FOuterCursor;
  FKeptRows = Rows;
  FKeptAnyRow = !Values;
  return *FKept->Tree();
}

void TKDXExprNodeSubquery::ReadResult(TKDXAONode& Root, int64_t Rows, bool Values) {
  FColumnCount = ShownColumnCount(Root);
  FRowsRead = 0;
  FValuesRead = Values;
  FFirstRow.clear();
  FColumn.clear();
  FColumnSet.reset();
  FLastProbeValid = false;
  // No step past the last row asked: a step may test further rows.
  for (Root.First(); !Root.Eof(); Root.Next()) {
    if (Values) ReadRowValues(Root);
    if (++FRowsRead == Rows) break;
  }
}

void TKDXExprNodeSubquery::ReadRowValues(TKDXAONode& Root) {
  TKDXVariant value;
  if (FRowsRead == 0) {
    for (int32_t i = 0; i < FColumnCount; ++i) {
      Root.GetFieldValue(value, Root.GetVisibleFieldNo(i), false);
      FFirstRow.emplace_back().Assign(value, true);
    }
    if (FColumnCount > 0) FColumn.emplace_back().Assign(FFirstRow.front(), true);
  } else if (FColumnCount > 0) {
    Root.GetFieldValue(value, Root.GetVisibleFieldNo(0), false);
    FColumn.emplace_back().Assign(value, true);
  }
}

TKDXVariant& TKDXExprNodeSubquery::GetValue() {
  Run(2);
  if (FFirstRow.empty()) {
    FValue.Clear(bftInteger);
  } else {
    FValue.Assign(FFirstRow.front(), true);
  }
  return FValue;
}

void TKDXExprNodeSubquery::FetchRow() {
  Run(2);
  FRowValues.clear();
  for (int32_t i = 0; i < FColumnCount; ++i) {
    TKDXVariant& value = FRowValues.emplace_back();
    if (static_cast<size_t>(i) < FFirstRow.size()) value.Assign(FFirstRow[static_cast<size_t>(i)], true);
  }
}

TKDXVariant* TKDXExprNodeSubquery::GetRowValue(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= FRowValues.size()) return nullptr;
  return &FRowValues[static_cast<size_t>(Index)];
}

bool TKDXExprNodeSubquery::Exists() {
  Run(1, false);
  return FRowsRead > 0;
}

int TKDXExprNodeSubquery::IsIn(const TKDXVariant& Probe) {
  const bool cached = !FCorrelated && FRan && FRowsAsked == kWholeColumn;
  // A scan over sorted or grouped rows asks the same probe again and again;
  // NULL repeats NULL here.
  if (cached && FLastProbeValid && FLastProbe.Compare(Probe) == crEqual) return FLastAnswer;
  Run(kWholeColumn);
  FLastAnswer = FCorrelated ? SubqueryIn(FColumn, Probe) : PreparedIn(Probe);
  FLastProbe.Assign(Probe, true);
  FLastProbeValid = !FCorrelated;
  return FLastAnswer;
}

int TKDXExprNodeSubquery::PreparedIn(const TKDXVariant& Probe) {
  // A correlated result changes with every row and is walked; one read
  // once is sorted once, so each probe costs a search, not a walk.
  if (FColumn.empty() || Probe.IsNull()) return SubqueryIn(FColumn, Probe);
  if (!FColumnSet || FColumnSet->TestedType() != Probe.DataType()) {
    std::vector<const TKDXVariant*> values;
    FColumnHasNull = false;
    for (const TKDXVariant& value : FColumn) {
      values.push_back(&value);
      FColumnHasNull = FColumnHasNull || value.IsNull();
    }
    FColumnSet = std::make_unique<TKDXInListSet>(values, Probe.DataType(), false);
  }
  if (FColumnSet->Usable())
    if (const int found = FColumnSet->Contains(Probe); found >= 0) return found == 1 ? 1 : FColumnHasNull ? 2 : 0;
  return SubqueryIn(FColumn, Probe);
}

int TKDXExprNodeSubquery::CompareQuantified(TKDXExprOperator Operator, TKDXQuantifier Quantifier,
                                            const TKDXVariant& Probe) {
  Run(kWholeColumn);
  return SubqueryQuantified(FColumn, Operator, Quantifier, Probe);
}

}  // namespace orrivane
