// Fuzz target: the loaders of a table's field, index and constraint
// definitions over arbitrary bytes. A damaged metadata file must fail with an
// engine error, never crash, read out of bounds or allocate beyond the
// stream's own size; what loads must save again without error (names that
// were read fit their frames) and load back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "fuzz/SanitizerOptions.h"

namespace {

using namespace orrivane;

std::vector<uint8_t> Contents(TKDXMemoryStream& S) {
  std::vector<uint8_t> out(static_cast<size_t>(S.GetSize()));
  S.SetPosition(0);
  S.Read(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// Loads one collection from Data; when it loads, saves it, reloads the saved
// bytes and checks that they save the same again.
template <typename TDefs>
void RoundTrip(const uint8_t* Data, size_t Size) {
  TKDXMemoryStream in;
  in.Write(Data, static_cast<int32_t>(Size));
  in.SetPosition(0);
  TDefs defs;
  try {
    defs.LoadFromStream(in);
  } catch (const EKDXException&) {
    return;  // refused: the caller discards the partly filled collection
  }
  TKDXMemoryStream first;
  defs.SaveToStream(first);
  std::vector<uint8_t> saved = Contents(first);
  first.SetPosition(0);
  TDefs again;
  again.LoadFromStream(first);
  TKDXMemoryStream second;
  again.SaveToStream(second);
  if (Contents(second) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orrivane::InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0 || Size > (1 << 20)) return 0;
  // The first byte picks the collection, the rest is its stream.
  switch (Data[0] % 3) {
    case 0:
      RoundTrip<TKDXFieldDefs>(Data + 1, Size - 1);
      break;
    case 1:
      RoundTrip<TKDXIndexDefs>(Data + 1, Size - 1);
      break;
    default:
      RoundTrip<TKDXConstraintDefs>(Data + 1, Size - 1);
      break;
  }
  return 0;
}
