// TKDXKeyPrefix: a number per full key that orders keys as their first part
// does, or ties, so that a sort compares numbers first and whole keys only
// on a tie.
//
// For two full keys A and B of one layout: Of(A) < Of(B) only when the key
// comparison puts A first; keys that compare equal get equal numbers. A
// NULL is lowest; a descending part reverses the numbers. Integers, dates,
// times and timestamps keep every bit (a 64-bit one loses its lowest);
// floats take the IEEE bit order with -0.0 as 0.0; texts take the first
// bytes of the collation's sort key for their case rule; while every text
// numbered has one, texts take their plain order number instead
// (PlainOrderNumberA, made without the collator), and the first that has
// none turns the prefix to sort key bytes for the rest of its life
// (PlainTexts() false): numbers made before then no longer compare with
// later ones and must be made again. A part of another
// type (the 80-bit float, bytes) gives every key 0: the comparison decides.
// A float NaN compares equal to every value, which no number can follow:
// once one is seen, Decides() turns false for the rest of the prefix's life.
#pragma once

#include <cstdint>

#include "engine/storage/btree/KDXBTreeKeyRef.h"

namespace orrivane {

class TKDXKeyPrefix {
 public:
  explicit TKDXKeyPrefix(const TKDXKeyPart& First);

  // The number of the full key whose first part begins at FullKey.
  uint64_t Of(const uint8_t* FullKey);
  // Whether unequal numbers settle the order (no NaN seen so far).
  bool Decides() const { return FDecides; }
  // Whether texts are still numbered by their plain order (see above).
  bool PlainTexts() const { return FPlainTexts; }

 private:
  // The number of a value that is there (NULL is 0), ascending.
  uint64_t OfValue(const uint8_t* Value);

  TKDXKeyPart FPart;
  bool FDecides = true;
  bool FPlainTexts = true;
};

}  // namespace orrivane
