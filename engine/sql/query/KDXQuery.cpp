// The query component: preparing, running and the rows affected.
#include "engine/sql/query/KDXQuery.h"

#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/processor/KDXSQLCursorCommand.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

TKDXQuery::TKDXQuery(TKDXComponent* Owner) : TKDXDataSet(Owner) {}

TKDXQuery::~TKDXQuery() = default;

void TKDXQuery::SetSQL(const std::string& Text) {
  if (Text == FSQL) return;
  SetPrepared(false);
  FSQL = Text;
}

void TKDXQuery::SetPrepared(bool Value) {
  if (Value == Prepared()) return;
  if (!Value) {
    FRowsAffected = FProcessor->RowsAffected();
    FProcessor.reset();
    return;
  }
  if (FSQL.size() < 2) throw EKDXException(30142, "No SQL statement available");
  FRowsAffected = -1;
  auto processor = std::make_unique<TKDXLocalSQLProcessor>(this);
  processor->RequestLive = RequestLive;
  processor->InMemory = InMemory();
  processor->SetSQLText(FSQL);
  FProcessor = std::move(processor);
}

void TKDXQuery::ExecSQL() {
  if (FSQL.empty()) throw EKDXException(20034, "No SQL statement available");
  SetPrepared(true);
  TKDXSQLParams& params = FProcessor->Params();
  params.Clear();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TKDXSQLParam& from = *FParams.GetItem(i);
    TKDXSQLParam& to = params.Add();
    to.Name = from.Name;
    to.Assign(from, true);
  }
  FProcessor->ExecuteStatements();
}

int64_t TKDXQuery::RowsAffected() const { return FProcessor ? FProcessor->RowsAffected() : FRowsAffected; }

TKDXTable* TKDXQuery::ResultTable() const {
  TKDXTableRows* rows = ResultRows();
  return rows ? &rows->Table() : nullptr;
}

TKDXTableRows* TKDXQuery::ResultRows() const {
  auto* statement = FProcessor ? dynamic_cast<TKDXSQLCursorCommand*>(FProcessor->Statement()) : nullptr;
  return statement ? statement->ResultRows() : nullptr;
}

bool TKDXQuery::ResultReadOnly() const { return FProcessor && FProcessor->ResultReadOnly(); }

}  // namespace orrivane
