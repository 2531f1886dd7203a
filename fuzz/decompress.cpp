// Fuzz target: stored compressed data is read back from files that may be
// damaged, so the decompressors and the loader of a BLOB's block chain must
// answer any bytes with false or a coded error, within the sizes the
// headers promise.
//
// Input: byte 0 chooses the path (and the algorithm), bytes 1-2 an expected
// size or the BLOB's block size and count, the rest is the stored data.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/stream/KDXCompressedBLOBStream.h"
#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "fuzz/SanitizerOptions.h"

using namespace orrivane;

namespace {

void Decompress(uint8_t Alg, int32_t Expected, const uint8_t* Data, size_t Size) {
  THeapBlock out;
  int32_t outSize = Expected;
  if (DecompressBuffer(Alg, Data, static_cast<int32_t>(Size), out, outSize)) {
    if (outSize > Expected || out.Size() != static_cast<size_t>(outSize)) __builtin_trap();
  }
}

void LoadBlob(uint8_t Alg, uint8_t SizeByte, uint8_t CountByte, const uint8_t* Data, size_t Size) {
  TKDXMemoryStream raw;
  raw.Write(Data, static_cast<int32_t>(Size));
  TKDXBLOBStreamDescriptor d;
  d.BlockSize = 1 + SizeByte * 16;
  d.BlockCount = CountByte % 16;
  d.CompAlg = Alg;
  // The lowest level: bzip2's coder state grows with the level (several MB
  // at the higher ones, allocated and filled for every block written), which
  // cost far more time per input than the reading under test.
  d.CompMode = 1;
  try {
    TKDXCompressedBLOBStream s(raw, d, false);
    uint8_t piece[97];
    int64_t total = 0;
    for (int32_t n; (n = s.Read(piece, sizeof piece)) > 0;) total += n;
    if (total != s.GetSize()) __builtin_trap();
    // Appending and cutting work on whatever the loader accepted.
    s.Write(piece, 5);
    s.SetSize(s.GetSize() / 2);
  } catch (const EKDXException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3 || Size > (1 << 20)) return 0;
  const uint8_t* body = Data + 3;
  size_t bodySize = Size - 3;
  uint8_t alg = Data[0] & 1 ? caBZip : caZlib;
  if (Data[0] & 2) {
    LoadBlob(alg, Data[1], Data[2], body, bodySize);
  } else {
    Decompress(alg, 1 + (Data[1] | Data[2] << 8), body, bodySize);
  }
  return 0;
}
