// The prepared constants of an IN list (KDXInListSet.h).
#include "engine/query/expr/KDXInListSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXExtended.h"

namespace orrivane {
namespace {

// A NaN equals every value under the comparison, so it has no place in a
// sorted list.
bool IsUnorderedNumber(const uint8_t* Value, TKDXBaseFieldType Type) {
  switch (Type) {
    case bftSingle: {
      float v;
      std::memcpy(&v, Value, sizeof v);
      return std::isnan(v);
    }
    case bftFloat:
    case bftCurrency: {
      double v;
      std::memcpy(&v, Value, sizeof v);
      return std::isnan(v);
    }
    case bftExtended: return std::isnan(ReadExtended(Value));
    default: return false;
  }
}

// The value's bytes as Type, in a new block; raises as the comparison's own
// conversion would.
TKDXMemBlock ValueAs(const TKDXVariant& Value, TKDXBaseFieldType Type) {
  if (Value.DataType() == Type) {
    TKDXMemBlock copy(Value.Size());
    std::memcpy(copy.Get(), Value.Data(), static_cast<size_t>(Value.Size()));
    return copy;
  }
  int32_t size = 0;
  return ConvertValueBuffer(Value.Data(), -1, Value.DataType(), size, Type);
}

}  // namespace

TKDXInListSet::TKDXInListSet(const std::vector<const TKDXVariant*>& Items, TKDXBaseFieldType TestedType,
                             bool CaseInsensitive)
    : FTestedType(TestedType), FCaseInsensitive(CaseInsensitive) {
  for (const TKDXVariant* item : Items)
    if (!item || (!item->IsNull() && !AddItem(*item))) return;
  SortGroups();
  FUsable = true;
}

// Two values of one type as the walk compares them: whole values, by its
// case rule.
int TKDXInListSet::Compare(const void* A, const void* B, TKDXBaseFieldType Type) const {
  return CompareSameTypeSign(A, B, Type, -1, FCaseInsensitive);
}

bool TKDXInListSet::AddItem(const TKDXVariant& Item) {
  // Memos are brought to a common type even against their own type, so the
  // comparison of two memos is no plain compare of their bytes.
  if (Item.DataType() == bftMemo || Item.DataType() == bftWideMemo) return false;
  if (FTestedType == bftMemo || FTestedType == bftWideMemo) return false;
  const TKDXBaseFieldType common =
      Item.DataType() == FTestedType ? FTestedType : GetResultDataType(FTestedType, Item.DataType(), true);
  if (common == bftNone) return false;
  try {
    FOwned.push_back(ValueAs(Item, common));
    Compare(FOwned.back().Get(), FOwned.back().Get(), common);  // raises for a type without an order
  } catch (const Exception&) {
    return false;
  }
  if (IsUnorderedNumber(FOwned.back().Get(), common)) return false;
  auto group = std::find_if(FGroups.begin(), FGroups.end(), [&](const TGroup& G) { return G.Type == common; });
  if (group == FGroups.end()) group = FGroups.insert(FGroups.end(), TGroup{common, {}});
  group->Values.push_back(FOwned.back().Get());
  return true;
}

void TKDXInListSet::SortGroups() {
  for (TGroup& group : FGroups) {
    const TKDXBaseFieldType type = group.Type;
    std::stable_sort(group.Values.begin(), group.Values.end(),
                     [this, type](const uint8_t* A, const uint8_t* B) { return Compare(A, B, type) < 0; });
  }
}

int TKDXInListSet::Contains(const TKDXVariant& Tested) const {
  for (const TGroup& group : FGroups) {
    TKDXMemBlock converted;
    const void* probe = Tested.Data();
    if (group.Type != Tested.DataType()) {
      try {
        converted = ValueAs(Tested, group.Type);
      } catch (const Exception&) {
        return -1;
      }
      probe = converted.Get();
    }
    const TKDXBaseFieldType type = group.Type;
    auto at = std::lower_bound(group.Values.begin(), group.Values.end(), probe,
                               [this, type](const uint8_t* Item, const void* P) { return Compare(Item, P, type) < 0; });
    if (at != group.Values.end() && Compare(*at, probe, type) == 0) return 1;
  }
  return 0;
}

}  // namespace orrivane
