// The query component: preparing, running, the result as the dataset's
// records, and the master link.
#include "engine/sql/query/KDXQuery.h"

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXSQLCursorCommand.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/query/KDXSQLTextFacts.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/rtl/Secret.h"
#include "platform/data/DataSource.h"

namespace orrivane {

namespace {

// To := copies of the names and values of From.
void CopyParams(const TKDXSQLParams& From, TKDXSQLParams& To) {
  // To is cleared first, so it ends with exactly From's parameters in From's order.
  To.Clear();
  for (int32_t i = 0; i < From.Count(); ++i) {
    const TKDXSQLParam& from = *From.GetItem(i);
    TKDXSQLParam& to = To.Add();
    to.SetName(from.Name());
    to.Assign(from, true);
  }
}

}  // namespace

// The query's link to its master: a new master record (a record notice
// without a field, or the whole dataset changed) and the link becoming
// active run an open query again.
class TKDXQueryDataLink final : public TDataLink {
 public:
  explicit TKDXQueryDataLink(TKDXQuery& Query) : FQuery(Query) {}

 protected:
  // Reruns only when the link becomes active while the query is open.
  void ActiveChanged() override {
    if (Active() && FQuery.Active()) FQuery.RefreshParams();
  }
  // A null Field signals a record notice, not a single field's change, so field edits do not rerun
  // the query.
  void RecordChanged(TField* Field) override {
    if (!Field && FQuery.Active()) FQuery.RefreshParams();
  }

 private:
  TKDXQuery& FQuery;
};

TKDXQuery::TKDXQuery(TKDXComponent* Owner)
    : TKDXSQLDataSet(Owner), FDataLink(std::make_unique<TKDXQueryDataLink>(*this)) {}

TKDXQuery::~TKDXQuery() {
  // The result cursor belongs to the processor: the dataset lets go of it
  // before the processor goes.
  try {
    // A destructor must not throw, so errors while closing are swallowed.
    Disconnect();
  } catch (...) {
    // Closing forgets the cursor in any case.
  }
  // The text may name a password.
  WipeSecret(FSQL);
}

void TKDXQuery::SetSQL(const std::string& Text) {
  // The same text keeps the query prepared and open.
  if (Text == FSQL) return;
  Disconnect();
  FData.clear();
  WipeSecret(FSQL);
  FSQL = Text;
  if (!FParamCheck) return;
  TKDXSQLParams params;
  // Parameters are rebuilt from the text, keeping values by name. For example, old :a=1 and :b=2
  // with a new text using :b and :c leave b=2 and c new.
  for (const std::string& name : SQLParameterNames(FSQL)) {
    TKDXSQLParam& param = params.Add();
    param.SetName(name);
    if (const TKDXSQLParam* old = FParams.FindParam(name)) param.Assign(*old, true);
  }
  CopyParams(params, FParams);
}

void TKDXQuery::Disconnect() {
  Close();
  SetPrepared(false);
}

void TKDXQuery::SetPrepared(bool Value) {
  // A cursor means the dataset is open. Preparing is refused then, and unpreparing closes first.
  if (Value && Cursor()) throw EKDXException(30141, "Cannot perform this operation on an open dataset");
  // The open dataset reads through the processor's cursor: it closes first.
  if (!Value) Close();
  if (Value == Prepared()) return;
  if (!Value) {
    // The count is saved before the processor goes, so RowsAffected still answers.
    FRowsAffected = FProcessor->RowsAffected();
    FProcessor.reset();
    return;
  }
  // A text shorter than 2 characters is refused here, while an empty text is refused earlier by
  // RunSQL with 20034.
  if (FSQL.size() < 2) throw EKDXException(30142, "No SQL statement available");
  FRowsAffected = -1;
  auto processor = std::make_unique<TKDXLocalSQLProcessor>(this);
  processor->SetRequestLive(FRequestLive);
  processor->SetSQLText(FSQL);
  FProcessor = std::move(processor);
}

TDataSource* TKDXQuery::DataSource() const { return FDataLink->DataSource(); }

void TKDXQuery::SetDataSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError("Circular datalinks are not allowed");
  FDataLink->SetDataSource(Value);
}

TDataSource* TKDXQuery::GetDataSource() const { return DataSource(); }

// Parameters with no master field of their name are skipped. A detail field is added only where
// this query has one, so the two lists need not be the same length.
void TKDXQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* master = FDataLink->DataSet();
  if (!master) return;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const std::string& name = FParams.GetItem(i)->Name();
    TField* field = master->FindField(name);
    if (!field) continue;
    MasterFields.push_back(field);
    if (TField* own = FindField(name)) DetailFields.push_back(own);
  }
}

// The dfExecSQL flag is cleared on both the normal and the throwing path.
void TKDXQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseFlag(dfExecSQL, true);
  try {
    RunSQL(false);
  } catch (...) {
    SetDatabaseFlag(dfExecSQL, false);
    throw;
  }
  SetDatabaseFlag(dfExecSQL, false);
}

// Returns null: ExecuteProcessor has already handed the processor-owned cursor to the dataset
// through SetCursor.
std::unique_ptr<TKDXCursor> TKDXQuery::CreateCursor() {
  TKDXDatabase* database = Database();
  TKDXSilentScope silent(database);
  RunSQL(true);
  return nullptr;
}

void TKDXQuery::RunSQL(bool WantResult) {
  if (FSQL.empty()) throw EKDXException(20034, "No SQL statement available");
  SetPrepared(true);
  if (FDataLink->DataSet()) TakeParamsFromMaster();
  ExecuteProcessor(WantResult);
}

void TKDXQuery::ExecuteProcessor(bool WantResult) {
  if (FParams.Count() > 0) CopyParams(FParams, FProcessor->Params());
  SubselectFacts().Clear();
  TKDXCursor* cursor = FProcessor->ExecuteStatements();
  // ExecSQL, or a last statement without a result, leaves no cursor set.
  if (!WantResult || !cursor) return;
  // The result table keeps every column it was built with; the query shows
  // the select list's columns under the names it gives them.
  const TKDXTableRows* rows = ResultRows();
  if (rows && !rows->ProjectionNames().empty()) {
    cursor->SetProjection(rows->ProjectionNames(), rows->ProjectionOutputNames());
    cursor->KeepProjection();
  }
  SetCursor(cursor);
  SetReadOnly(FProcessor->ResultReadOnly() || (Database() && Database()->ReadOnly()));
}

// A parameter counts as given by the program when it is non-null and differs from what the master
// last gave it. If the master gave id=5 and id is still 5, it is refilled; if the program set 7,
// it is kept.
bool TKDXQuery::ParamBound(const TKDXSQLParam& Param) const {
  if (Param.IsNull()) return false;
  const TKDXSQLParam* given = FMasterValues.FindParam(Param.Name());
  return !given || given->DataType() != Param.DataType() || given->IsNull() || Param.Compare(*given) != crEqual;
}

void TKDXQuery::TakeParamsFromMaster() {
  TDataSet& master = *FDataLink->DataSet();
  TKDXSQLParams given;
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    TKDXSQLParam& param = *FParams.GetItem(i);
    if (ParamBound(param)) continue;
    const TField& field = master.FieldByName(param.Name());
    if (field.IsNull()) {
      // A null master field leaves the parameter null, with its type reset to integer.
      param.Clear(bftInteger);
      param.SetNull();
    } else {
      param.SetAsVariant(field.Value());
    }
    TKDXSQLParam& copy = given.Add();
    copy.SetName(param.Name());
    copy.Assign(param, true);
  }
  // FMasterValues is replaced, so parameters the program set this round drop out of it.
  CopyParams(given, FMasterValues);
}

void TKDXQuery::RefreshParams() {
  const TDataSet* master = FDataLink->DataSet();
  // Nothing is rerun for an inactive master, or one in dsSetKey state.
  if (!master || !master->Active() || master->State() == dsSetKey) return;
  DisableControls();
  try {
    Close();
    Open();
  } catch (...) {
    // Controls are re-enabled on both paths, so a failed reopen does not leave them disabled.
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKDXQuery::InternalRefresh() {
  // A read-only result is rebuilt by rerunning the statements; a live result refreshes through the
  // dataset.
  if (Active() && ReadOnly()) {
    Close();
    Open();
    return;
  }
  TKDXDataSet::InternalRefresh();
}

void TKDXQuery::PSSetParams(const TParams& Given) {
  for (int32_t i = 0; i < Given.Count(); ++i)
    if (TKDXSQLParam* param = FParams.FindParam(Given[i].Name())) param->SetAsVariant(Given[i].Value());
  Close();
}

void TKDXQuery::PSSetCommandText(const std::string& Text) {
  if (!Text.empty()) SetSQL(Text);
}

std::string TKDXQuery::PSGetTableName() const { return SQLTableName(FSQL); }

std::optional<TIndexDef> TKDXQuery::PSGetDefaultOrder() {
  if (std::optional<TIndexDef> order = TKDXDataSet::PSGetDefaultOrder()) return order;
  return SQLOrderByIndex(FSQL);
}

// While prepared the processor's count is used; otherwise the count saved at unprepare.
int64_t TKDXQuery::RowsAffected() const { return FProcessor ? FProcessor->RowsAffected() : FRowsAffected; }

TKDXTable* TKDXQuery::ResultTable() const {
  TKDXTableRows* rows = ResultRows();
  return rows ? &rows->Table() : nullptr;
}

TKDXTableRows* TKDXQuery::ResultRows() const {
  // Only cursor commands carry result rows; any other last statement yields null.
  auto* statement = FProcessor ? dynamic_cast<TKDXSQLCursorCommand*>(FProcessor->Statement()) : nullptr;
  return statement ? statement->ResultRows() : nullptr;
}

bool TKDXQuery::ResultReadOnly() const { return FProcessor && FProcessor->ResultReadOnly(); }

}  // namespace orrivane
