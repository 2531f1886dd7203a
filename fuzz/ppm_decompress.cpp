// Feeds arbitrary bytes to the PPM decoder. The first input byte chooses
// whether the data keeps its own header or gets a valid one of an order
// 2..16 taken from its low nibble and a small memory, so that most runs reach
// the model. The small output capacity keeps each run short; the decoder must
// stay inside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/compression/KDXPPMd.h"
#include "fuzz/SanitizerOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > (1u << 16)) return 0;
  std::vector<uint8_t> input(Data + 1, Data + Size);
  if (Data[0] & 0x80) {
    // Valid header: order 2..16 (the low nibble is the order less one), 1 MB.
    const uint8_t header[4] = {static_cast<uint8_t>(1 + (Data[0] & 0x0F) % 15), 0x60, 0x00, 0x00};
    input.insert(input.begin(), header, header + 4);
  }
  constexpr int32_t kCapacity = 4096;
  std::vector<uint8_t> out(kCapacity);
  int32_t written = orrivane::PPMDecompressBuffer(input.data(), static_cast<int32_t>(input.size()), out.data(),
                                                  kCapacity);
  if (written < 0 || written > kCapacity) __builtin_trap();
  return 0;
}
