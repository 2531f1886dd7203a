// TKDXOuterNames: the enclosing query as a sub-select sees it while it is
// planned, noting every column name the sub-select looks for there.
//
// A sub-select passes to its enclosing query only the names none of its own
// tables has, so the names noted by one complete planning are all the
// columns it reads from outside: a fact of the text. Whether the sub-select
// can be evaluated at some other node is then a matter of those names
// alone, with no planning (TKDXExprNodeSubquery::CanEvaluateIn). Every
// question is answered by the enclosing node it wraps (none: no column); the
// node is borrowed and must outlive the recorder.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/query/operator/KDXAO.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

class TKDXOuterNames : public TKDXAO {
 public:
  explicit TKDXOuterNames(TKDXAO* Enclosing) : FEnclosing(Enclosing) {}

  int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                    TKDXAOFieldMatch* First) override {
    Note(Name, Qualifier);
    return FEnclosing ? FEnclosing->FindField(Name, Qualifier, Lookup, First) : 0;
  }
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    if (FEnclosing) {
      FEnclosing->GetFieldValue(FieldNo, Value);
    } else {
      Value.Clear(bftInteger);
    }
  }
  void AddFilter(std::unique_ptr<TKDXExpression> Filter) override {
    if (FEnclosing) FEnclosing->AddFilter(std::move(Filter));
  }
  TKDXAO* LeftInput() const override { return nullptr; }
  TKDXAO* RightInput() const override { return nullptr; }
  bool IsOuterJoin() const override { return false; }
  bool IsGroupBy() const override { return false; }

  // The names looked for, each once, qualifier and all.
  const TKDXFields& Names() const { return FNames; }

 private:
  void Note(std::string_view Name, std::string_view Qualifier) {
    for (const TKDXFieldName& known : FNames)
      if (SameTextA(known.FieldName, Name) && SameTextA(known.TableName, Qualifier)) return;
    FNames.push_back({std::string(Qualifier), std::string(Name)});
  }

  TKDXAO* FEnclosing;
  TKDXFields FNames;
};

}  // namespace orrivane
