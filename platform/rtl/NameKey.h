// TNameKey: a summary of a name that lets a search by name skip, without
// comparing them, the names SameTextA could not take for it. Lists of
// names that look one up among all (duplicate checks, finding a field by
// name) keep one key per name and compare texts only where keys allow.
//
// Two all-ASCII names that SameTextA takes for the same have the same
// length and the same upper-case bytes, so the same key. A name with a
// byte above 0x7F gets no key (0): upper-casing can map a non-ASCII letter
// onto an ASCII one (U+017F to 'S'), so such a name may match any other.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/TextServices.h"

namespace orrivane {

class TNameKey {
 public:
  TNameKey() = default;  // no key: matches every name
  explicit TNameKey(std::string_view Name);

  // False only where SameTextA must find the two names different.
  bool MayMatch(TNameKey Other) const { return FValue == Other.FValue || FValue == 0 || Other.FValue == 0; }

  // Whether the name is all ASCII and so has a key.
  bool Ascii() const { return FValue != 0; }
  // An ASCII name's hash of its upper-case form: names SameTextA takes for
  // the same hash alike.
  uint32_t Hash() const { return static_cast<uint32_t>(FValue >> 32); }

 private:
  uint64_t FValue = 0;  // hash << 32 | length + 1; never 0 for an ASCII name
};

// SameTextA(A, B), its text compare skipped where the keys of A and B tell.
inline bool SameName(std::string_view A, TNameKey KeyA, std::string_view B, TNameKey KeyB) {
  return KeyA.MayMatch(KeyB) && SameTextA(A, B);
}

// Lists of up to this many names are searched by text alone and keep no
// keys: a key costs more to compute than the few text compares it saves
// (most names differ in their first bytes), and most lists are that short.
inline constexpr int32_t kNamesSearchedByText = 4;

// The position of the first of Count names that SameTextA takes for Name,
// or -1. NameOf(i) is the i-th name and KeyOf(i) its key, unset where the
// list keeps none; Key is Name's key where the caller holds it, else unset.
// Past kNamesSearchedByText names keys are compared before texts.
template <typename TNameOf, typename TKeyOf>
int32_t FindName(int32_t Count, std::string_view Name, TNameKey Key, TNameOf NameOf, TKeyOf KeyOf) {
  if (Count <= kNamesSearchedByText) {
    for (int32_t i = 0; i < Count; ++i)
      if (SameTextA(NameOf(i), Name)) return i;
    return -1;
  }
  if (!Key.Ascii()) Key = TNameKey(Name);
  for (int32_t i = 0; i < Count; ++i)
    if (SameName(NameOf(i), KeyOf(i), Name, Key)) return i;
  return -1;
}

}  // namespace orrivane
