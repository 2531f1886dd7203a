// Feeds arbitrary bytes to the expression parser as a filter text and as a
// value expression. Parsing must either build a tree or raise the engine's
// coded exception; a crash, a sanitizer report, another exception or a
// run past the fuzzer's time limit (deep nesting, backtracking blow-up) is a
// finding.
#include <cstdint>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/query/expr/KDXExpression.h"
#include "fuzz/SanitizerOptions.h"

using namespace orrivane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    TKDXExpression filter;
    filter.ParseFilter(nullptr, text, Size % 2 == 0, Size % 3 == 0);
  } catch (const EKDXException&) {
  }
  TKDXExpression value;
  (void)value.TryParseValueExpression(text);  // never raises
  return 0;
}
