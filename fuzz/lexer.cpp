// Feeds arbitrary bytes to the lexer as one text, with a small parameter list
// so that ":name" and "?" tokens take values too. The lexer must either make
// well-formed commands or raise its coded exception; anything else (a crash,
// a sanitizer report, another exception, a broken token) is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "fuzz/SanitizerOptions.h"

using namespace orrivane;

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// Every command has tokens; every token a kind, a code that only a reserved
// word has, a value exactly when it is a parameter, and a place that never
// goes back.
void CheckCommands(TKDXLexer& Lexer) {
  while (Lexer.NextCommand()) {
    TToken token;
    Check(Lexer.GetCurrentToken(token));
    int32_t line = 1, column = 1;
    do {
      Check(token.Kind > tktNone && token.Kind <= tktDot);
      Check(token.Code >= 0 && token.Code <= NoReservedWord);
      Check(token.Code == NoReservedWord || token.Kind == tktReservedWord);
      Check((token.Kind == tktParameter) == (token.Value != nullptr));
      Check(token.Line > line || (token.Line == line && token.Column >= column));
      line = token.Line;
      column = token.Column;
    } while (Lexer.GetNextToken(token));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TKDXSQLParams params;
  TKDXSQLParam& a = params.Add();
  a.SetName("a");
  a.SetAsInteger(7);
  TKDXSQLParam& b = params.Add();
  b.SetName("b c");
  b.SetAsString("text");
  try {
    TKDXLexer lexer(std::string(reinterpret_cast<const char*>(Data), Size), &params);
    CheckCommands(lexer);
  } catch (const EKDXException&) {
  }
  return 0;
}
