// TKDXEnclosingScope: the columns a nested sub-select can read, seen as one
// operator node: those of the query it stands in first, then those of the
// queries around that one.
//
// A sub-select inside a sub-select may name columns of any enclosing query,
// not only of the nearest. The scope answers names from Inner and, for the
// names Inner lacks, from Outer (itself a scope for deeper nesting). Columns
// of Outer are numbered -2, -3, ... in the order they were first found, so
// that they never collide with Inner's; the scope remembers which column of
// Outer each stands for, whatever number Outer gave it (a scope around
// another gives negative numbers of its own).
// Conditions are never placed here: the scope is read through, never
// planned into; both nodes are borrowed and must outlive the scope.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/query/operator/KDXAO.h"

namespace orrivane {

class TKDXEnclosingScope : public TKDXAO {
 public:
  TKDXEnclosingScope(TKDXAO& Inner, TKDXAO& Outer) : FInner(Inner), FOuter(Outer) {}

  int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                    TKDXAOFieldMatch* First) override {
    const int32_t inner = FInner.FindField(Name, Qualifier, Lookup, First);
    if (inner > 0) return inner;
    const int32_t outer = FOuter.FindField(Name, Qualifier, Lookup, First);
    if (outer > 0 && First) First->FieldNo = OuterNumber(First->FieldNo);
    return outer;
  }
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    if (FieldNo >= 0) {
      FInner.GetFieldValue(FieldNo, Value);
    } else {
      FOuter.GetFieldValue(FOuterFields.at(static_cast<size_t>(-2 - FieldNo)), Value);
    }
  }
  // Made of the two nodes' stamps. A lookup numbers a column of Outer the
  // first time it is found and keeps that number, so skipping a lookup
  // skips nothing.
  TKDXAOLookupStamp LookupStamp() const override {
    const TKDXAOLookupStamp inner = FInner.LookupStamp();
    const TKDXAOLookupStamp outer = FOuter.LookupStamp();
    return FStamps.Stamp(0, &inner, &outer);
  }
  void AddFilter(std::unique_ptr<TKDXExpression> Filter) override { FInner.AddFilter(std::move(Filter)); }
  TKDXAO* LeftInput() const override { return nullptr; }
  TKDXAO* RightInput() const override { return nullptr; }
  bool IsOuterJoin() const override { return false; }
  bool IsGroupBy() const override { return false; }

  // Whether the scope is made of these two nodes.
  bool Joins(const TKDXAO& Inner, const TKDXAO& Outer) const { return &FInner == &Inner && &FOuter == &Outer; }

 private:
  // The number standing for column FieldNo of Outer.
  int32_t OuterNumber(int32_t FieldNo) {
    auto known = std::find(FOuterFields.begin(), FOuterFields.end(), FieldNo);
    if (known == FOuterFields.end()) known = FOuterFields.insert(known, FieldNo);
    return -2 - static_cast<int32_t>(known - FOuterFields.begin());
  }

  TKDXAO& FInner;
  TKDXAO& FOuter;
  std::vector<int32_t> FOuterFields;  // Outer's numbers, by -2 - the scope's
  mutable TKDXAOStampCounter FStamps;
};

}  // namespace orrivane
