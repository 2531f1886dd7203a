// The query component: preparing, running and the rows affected.
#include "engine/sql/query/KDXQuery.h"

#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/processor/KDXSQLCursorCommand.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

namespace {

// The names of the parameters Text uses, in order of first use. The lexer
// knows where quotes and comments are; it refuses a parameter it has no
// value for (30358, naming it), so each refusal adds that name and the text
// is read again. A text the lexer cannot read at all gives the names found
// so far: running it reports why.
std::vector<std::string> ParameterNames(const std::string& Text) {
  TKDXSQLParams found;
  std::vector<std::string> names;
  for (;;) {
    try {
      TKDXLexer lexer(Text, &found);
      return names;
    } catch (const EKDXException& e) {
      if (e.NativeError() != 30358) return names;
      const std::string& message = e.Message();
      const size_t open = message.find('\'');
      const size_t close = message.find('\'', open + 1);
      if (open == std::string::npos || close == std::string::npos) return names;
      std::string name = message.substr(open + 1, close - open - 1);
      if (found.FindParam(name)) return names;
      found.Add().Name = name;
      names.push_back(std::move(name));
    }
  }
}

// To := copies of the names and values of From.
void CopyParams(const TKDXSQLParams& From, TKDXSQLParams& To) {
  To.Clear();
  for (int32_t i = 0; i < From.Count(); ++i) {
    const TKDXSQLParam& from = *From.GetItem(i);
    TKDXSQLParam& to = To.Add();
    to.Name = from.Name;
    to.Assign(from, true);
  }
}

}  // namespace

TKDXQuery::TKDXQuery(TKDXComponent* Owner) : TKDXDataSet(Owner) {}

TKDXQuery::~TKDXQuery() = default;

void TKDXQuery::SetSQL(const std::string& Text) {
  if (Text == FSQL) return;
  SetPrepared(false);
  FSQL = Text;
  if (!ParamCheck) return;
  TKDXSQLParams params;
  for (const std::string& name : ParameterNames(FSQL)) {
    TKDXSQLParam& param = params.Add();
    param.Name = name;
    if (const TKDXSQLParam* old = FParams.FindParam(name)) param.Assign(*old, true);
  }
  CopyParams(params, FParams);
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
  CopyParams(FParams, FProcessor->Params());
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
