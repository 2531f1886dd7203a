// Scan conditions: copying, ownership of keys and the array's data part.
#include "engine/foundation/value/KDXScanSearchCondition.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

TKDXScanSearchCondition::TKDXScanSearchCondition(bool KeyBufferNotOwned) : FKeyBufferNotOwned(KeyBufferNotOwned) {}

void TKDXScanSearchCondition::Assign(const TKDXScanSearchCondition& Source) {
  // Assigning a condition to itself changes nothing; without this return, FreeKey below would free
  // the very block about to be copied.
  if (&Source == this) return;
  // Take the copy first, so that a failed allocation leaves this unchanged.
  uint8_t* key = nullptr;
  // A source with no key block or a size of 0 gives this condition no block, though it still takes
  // the source's KeySize below.
  if (Source.FKeyBuffer && Source.FKeySize > 0) {
    key = static_cast<uint8_t*>(KDXMemoryManager->AllocMem(Source.FKeySize));
    std::memcpy(key, Source.FKeyBuffer, Source.FKeySize);
  }
  // Only now is the old key released, after the new block holds its bytes.
  FreeKey();
  FConditionCode = Source.FConditionCode;
  FKeyBuffer = key;
  FKeySize = Source.FKeySize;
  FKeyFieldCount = Source.FKeyFieldCount;
  FIndexID = Source.FIndexID;
  FIsIndexCandidate = Source.FIsIndexCandidate;
  FAnswers = Source.FAnswers;
  FAnswersOnceNullsOut = Source.FAnswersOnceNullsOut;
  FKeepsNullsOut = Source.FKeepsNullsOut;
  // The copy is always owned, even when the source's key was lent, so this condition's destructor
  // frees it.
  FKeyBufferNotOwned = false;
  FCaseInsensitive = Source.FCaseInsensitive;
}

void TKDXScanSearchCondition::FreeKey() {
  // A lent key is only forgotten here, never freed, because its lender still holds it.
  if (FKeyBuffer && !FKeyBufferNotOwned) KDXMemoryManager->FreeAndNillMem(FKeyBuffer);
  FKeyBuffer = nullptr;
}

void TKDXScanSearchCondition::SetKey(uint8_t* Key, int32_t Size, bool Owned) {
  // Handing back the key already held must not free it, or the pointer stored next would dangle.
  if (Key != FKeyBuffer) FreeKey();
  FKeyBuffer = Key;
  FKeySize = Size;
  FKeyBufferNotOwned = !Owned;
}

// FKeyBuffer and FKeySize are left untouched, and clear() keeps the answer lists' capacity.
void TKDXScanSearchCondition::Restart(TKDXScanConditionCode Code, int32_t IndexID) {
  FConditionCode = Code;
  FKeyFieldCount = 0;
  FIndexID = IndexID;
  FIsIndexCandidate = true;
  FAnswers.clear();
  FAnswersOnceNullsOut.clear();
  FKeepsNullsOut = false;
  FCaseInsensitive = false;
}

void TKDXScanSearchCondition::AddKeyColumn(int32_t FilterNo, int32_t Conjunct) {
  ++FKeyFieldCount;
  // A negative Conjunct still counts the column but records no answer.
  if (Conjunct >= 0) FAnswers.push_back({FilterNo, Conjunct});
}

void TKDXScanSearchCondition::SetNullsOut(bool KeepsNullsOut, int32_t ConjunctOnceOut) {
  FKeepsNullsOut = KeepsNullsOut;
  // The answer is recorded under filter 0 until SetFilterNo renumbers it; each call appends, so
  // repeated calls accumulate answers.
  if (ConjunctOnceOut >= 0) FAnswersOnceNullsOut.push_back({0, ConjunctOnceOut});
}

void TKDXScanSearchCondition::SetFilterNo(int32_t FilterNo) {
  for (TKDXAnsweredConjunct& answer : FAnswers) answer.FilterNo = FilterNo;
  for (TKDXAnsweredConjunct& answer : FAnswersOnceNullsOut) answer.FilterNo = FilterNo;
}

void TKDXScanSearchConditionArray::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count())
    RaiseInvalidItemNumber(Index, Count());
  // Erasing destroys the unique_ptr, and the condition's destructor frees an owned key.
  FItems.erase(FItems.begin() + Index);
}

void TKDXScanSearchConditionArray::Add(const TKDXScanSearchCondition& Condition) {
  // The condition is built as owning its key, and Assign then copies the source's bytes into a new
  // block.
  auto c = std::make_unique<TKDXScanSearchCondition>(false);
  c->Assign(Condition);
  Adopt(std::move(c));
}

void TKDXScanSearchConditionArray::Adopt(std::unique_ptr<TKDXScanSearchCondition> Condition) {
  // The check runs before push_back, so a condition with a negative IndexID never enters the
  // array; when it throws, the adopted condition is destroyed with the parameter.
  if (Condition->IndexID() < 0)
    throw EKDXException::CreateFmt(10388, "Invalid scan condition - indexID = %d, count = %d",
                                   {Condition->IndexID(), Count()});
  FItems.push_back(std::move(Condition));
}

// Conditions that are not index candidates are kept. For example, with First = 3, Second = -1 and
// a candidate at 1, slot 1 is erased and First becomes 2; Second stays -1 because it is never
// greater than i.
void TKDXScanSearchConditionArray::RemoveUnchosen(int32_t& First, int32_t& Second) {
  int32_t i = 0;
  while (i < Count()) {
    if (i != First && i != Second && FItems[i]->IsIndexCandidate()) {
      FItems.erase(FItems.begin() + i);
      if (First > i) --First;
      if (Second > i) --Second;
      continue;  // the next condition has moved into slot i
    }
    ++i;
  }
}

}  // namespace orrivane
