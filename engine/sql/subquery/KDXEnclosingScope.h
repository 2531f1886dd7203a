// TKDXEnclosingScope: the columns a nested sub-select can read, seen as one
// operator node: those of the query it stands in first, then those of the
// queries around that one.
//
// A sub-select inside a sub-select may name columns of any enclosing query,
// not only of the nearest. The scope answers names from Inner and, for the
// names Inner lacks, from Outer (itself a scope for deeper nesting). Columns
// of Outer are numbered -2, -3, ... so that they never collide with Inner's.
// Conditions are never placed here: the scope is read through, never
// planned into; both nodes are borrowed and must outlive the scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/query/operator/KDXAO.h"

namespace orrivane {

class TKDXEnclosingScope : public TKDXAO {
 public:
  TKDXEnclosingScope(TKDXAO& Inner, TKDXAO& Outer) : FInner(Inner), FOuter(Outer) {}

  int32_t FindField(std::string_view Name, std::string_view Qualifier, bool OnlyVisible, bool KeepHidden, bool Unhide,
                    TKDXAOFieldMatch* First) override {
    const int32_t inner = FInner.FindField(Name, Qualifier, OnlyVisible, KeepHidden, Unhide, First);
    if (inner > 0) return inner;
    const int32_t outer = FOuter.FindField(Name, Qualifier, OnlyVisible, KeepHidden, Unhide, First);
    if (outer > 0 && First) First->FieldNo = OuterNumber(First->FieldNo);
    return outer;
  }
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    if (FieldNo >= 0) {
      FInner.GetFieldValue(FieldNo, Value);
    } else {
      FOuter.GetFieldValue(OuterNumber(FieldNo), Value);
    }
  }
  void AddFilter(std::unique_ptr<TKDXExpression> Filter) override { FInner.AddFilter(std::move(Filter)); }
  TKDXAO* LeftInput() const override { return nullptr; }
  TKDXAO* RightInput() const override { return nullptr; }
  bool IsOuterJoin() const override { return false; }
  bool IsGroupBy() const override { return false; }

 private:
  // Its own inverse: n <-> -2 - n.
  static int32_t OuterNumber(int32_t FieldNo) { return -2 - FieldNo; }

  TKDXAO& FInner;
  TKDXAO& FOuter;
};

}  // namespace orrivane
