// TKDXCompareHasher: HashValueForCompare (KDXValueHash.h) over a stream of
// values that repeat, as the keys of a grouping or of DISTINCT do.
//
// A text hashes by its collation weights, which (beyond the plainest Latin
// texts) costs far more than the rest of a row's handling. The hasher remembers the hashes of the texts it
// has seen by their exact bytes and type, so that a text seen again costs a
// hash of its bytes and one comparison of them. A value's hash depends on
// its type and bytes alone, so remembering changes the cost of a hash,
// never the hash. At most kMostTexts texts of kMostTextBytes bytes in all
// are remembered (under half a megabyte with their slots): past that, a
// text not yet seen is hashed from its weights each time, and memory stays
// bounded whatever the number of values. A grouping hashes at most a few
// thousand groups, and keys that repeat show up early; when the memory is
// full and has found under half the texts looked for, the texts rarely
// repeat and it is no longer consulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXCompareHasher {
 public:
  static constexpr size_t kMostTexts = 4096;
  static constexpr size_t kMostTextBytes = size_t{128} << 10;

  TKDXCompareHasher() = default;
  TKDXCompareHasher(const TKDXCompareHasher&) = delete;
  TKDXCompareHasher& operator=(const TKDXCompareHasher&) = delete;

  // HashValueForCompare(Value).
  uint64_t Hash(const TKDXVariant& Value);
  // Texts whose hashes are remembered.
  size_t Remembered() const { return FTexts.size(); }

 private:
  // A remembered text: the hash of its bytes and type, its hash for
  // comparison, and where its bytes lie in FBytes.
  struct TText {
    uint64_t BytesHash;
    uint64_t Hash;
    uint32_t Offset;
    uint32_t Size;
    uint8_t Type;
  };
  // Puts text No in a slot (all of them, when the slots grow).
  void Place(size_t No);
  void Grow();

  std::vector<TText> FTexts;
  // Open addressing over the bytes' hashes: text number + 1, 0 for free.
  std::vector<uint32_t> FSlots;
  std::string FBytes;  // the remembered texts' bytes, one after another
  bool FFull = false;     // a text found no room
  uint64_t FLookups = 0;  // texts looked for
  uint64_t FFound = 0;    // and found
};

}  // namespace orrivane
