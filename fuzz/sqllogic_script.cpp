// Fuzz target: the parser of SQL logic test scripts, which reads script
// files written by others. Any text must parse into records or raise the
// parser's std::runtime_error naming the line; records it gives must hold
// what their kind promises.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tests/sqllogictest/SqlLogicScript.h"
#include "fuzz/SanitizerOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace orrivane::sqllogic;
  try {
    const TSqlLogicScript script =
        ParseSqlLogicScript(std::string_view(reinterpret_cast<const char*>(Data), Size), "fuzz.test");
    for (const TSqlLogicRecord& record : script.Records) {
      if (record.Line < 1) __builtin_trap();
      if (record.Kind == TSqlLogicRecord::TKind::Query && record.Types.empty()) __builtin_trap();
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
