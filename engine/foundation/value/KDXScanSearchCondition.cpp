// Scan conditions: copying, ownership of keys and the array's data part.
#include "engine/foundation/value/KDXScanSearchCondition.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

TKDXScanSearchCondition::TKDXScanSearchCondition(bool KeyBufferNotOwned) : KeyBufferNotOwned(KeyBufferNotOwned) {}

void TKDXScanSearchCondition::Assign(const TKDXScanSearchCondition& Source) {
  if (&Source == this) return;
  // Take the copy first, so that a failed allocation leaves this unchanged.
  uint8_t* key = nullptr;
  if (Source.KeyBuffer && Source.KeySize > 0) {
    key = static_cast<uint8_t*>(KDXMemoryManager->AllocMem(Source.KeySize));
    std::memcpy(key, Source.KeyBuffer, Source.KeySize);
  }
  FreeKey();
  ConditionCode = Source.ConditionCode;
  KeyBuffer = key;
  KeySize = Source.KeySize;
  KeyFieldCount = Source.KeyFieldCount;
  IndexID = Source.IndexID;
  IsIndexCandidate = Source.IsIndexCandidate;
  Answers = Source.Answers;
  AnswersOnceNullsOut = Source.AnswersOnceNullsOut;
  KeepsNullsOut = Source.KeepsNullsOut;
  KeyBufferNotOwned = false;
  CaseInsensitive = Source.CaseInsensitive;
}

void TKDXScanSearchCondition::FreeKey() {
  if (KeyBuffer && !KeyBufferNotOwned) KDXMemoryManager->FreeAndNillMem(KeyBuffer);
  KeyBuffer = nullptr;
}

void TKDXScanSearchConditionArray::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count())
    RaiseInvalidItemNumber(Index, Count());
  FItems.erase(FItems.begin() + Index);
}

void TKDXScanSearchConditionArray::Add(const TKDXScanSearchCondition& Condition) {
  if (Condition.IndexID < 0)
    throw EKDXException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                   {Condition.IndexID, Count()});
  auto c = std::make_unique<TKDXScanSearchCondition>(false);
  c->Assign(Condition);
  FItems.push_back(std::move(c));
}

void TKDXScanSearchConditionArray::RemoveUnchosen(int32_t& First, int32_t& Second) {
  int32_t i = 0;
  while (i < Count()) {
    if (i != First && i != Second && FItems[i]->IsIndexCandidate) {
      FItems.erase(FItems.begin() + i);
      if (First > i) --First;
      if (Second > i) --Second;
      continue;  // the next condition has moved into slot i
    }
    ++i;
  }
}

}  // namespace orrivane
