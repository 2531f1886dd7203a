// A scan choice held against a byte signature of what it was made for.
#include "engine/storage/table/KDXScanChoiceCache.h"

#include <cstring>

namespace orrivane {

namespace {

// Appends Value's raw bytes, so a pointer such as the condition's Expression is signed by its
// address: only the same expression object matches.
template <typename T>
void Put(std::vector<uint8_t>& Out, const T& Value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&Value);
  Out.insert(Out.end(), bytes, bytes + sizeof(T));
}

// Every field planning reads, in a fixed layout: equal signatures mean the
// same conditions in the same order in the same context.
std::vector<uint8_t> Signature(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context) {
  std::vector<uint8_t> out;
  Put(out, Context.Forward);
  Put(out, Context.CursorIndexID);
  Put(out, Context.HasFilterCallback);
  Put(out, Context.ChangeCounter);
  Put(out, Conditions.Count());
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    const TKDXScanSearchCondition& c = Conditions[i];
    Put(out, c.Expression);
    Put(out, c.ConditionCode);
    Put(out, c.IndexID);
    Put(out, c.KeyFieldCount);
    Put(out, c.IsIndexCandidate);
    Put(out, c.CaseInsensitive);
    // -1 marks a missing key buffer, set apart from a present one of size 0; only positive sizes
    // add key bytes.
    const int32_t keySize = c.KeyBuffer ? c.KeySize : -1;
    Put(out, keySize);
    if (keySize > 0) out.insert(out.end(), c.KeyBuffer, c.KeyBuffer + keySize);
  }
  return out;
}

}  // namespace

bool TKDXScanChoiceCache::Find(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context,
                               TKDXScanChoice& Choice) const {
  // Every stored signature holds at least the context bytes, so an empty one means nothing was
  // stored.
  if (FSignature.empty() || Signature(Conditions, Context) != FSignature) return false;
  Choice = FChoice;
  return true;
}

void TKDXScanChoiceCache::Store(TKDXScanSearchConditionArray& Conditions, const TKDXScanChoiceContext& Context,
                                TKDXScanChoice Choice) {
  FSignature = Signature(Conditions, Context);
  FChoice = Choice;
  // A place reached under the replaced choice no longer applies.
  FRangePlace.reset();
}

std::unique_ptr<TKDXIndexSearchInfo> TKDXScanChoiceCache::TakeRangePlace(const TKDXRecordID& At) {
  // Handed over only at the same record; moving it out leaves nothing kept, so a second call
  // returns nullptr until KeepRangePlace.
  if (!FRangePlace || FRangeRecord != At) return nullptr;
  return std::move(FRangePlace);
}

void TKDXScanChoiceCache::KeepRangePlace(std::unique_ptr<TKDXIndexSearchInfo> Place, const TKDXRecordID& At) {
  FRangePlace = std::move(Place);
  FRangeRecord = At;
}

}  // namespace orrivane
