// Lexer throughput: tokens per second over a long generated script that mixes
// what real texts hold (reserved words, names, quoted and bracketed strings,
// numbers, operators, parameters, comments).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/foundation/base/KDXFoundation.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/query/lexer/KDXSQLParams.h"
#include "bench/BenchMain.h"

using namespace orrivane;

namespace {

// Each statement carries its number n and ends with ";" on a line of its own. The script therefore
// holds exactly Statements commands for NextCommand to walk.
std::string Script(int64_t Statements) {
  std::string text;
  for (int64_t i = 0; i < Statements; ++i) {
    const std::string n = std::to_string(i);
    text += "SELECT t.id, [item name], `order`, price*1.5e2 AS total_" + n + ", 'It''s " + n +
            "' /* note */\nFROM items t WHERE t.id >= :low AND (t.kind = ? OR word LIKE \"ab%\") -- " + n + "\n;\n";
  }
  return text;
}

void LexScript(benchmark::State& State) {
  const std::string text = Script(State.range(0));
  TKDXSQLParams params;
  // "low" answers the named ":low". Then one more parameter is added per statement, one for each
  // statement's "?".
  TKDXSQLParam& low = params.Add();
  low.SetName("low");
  low.SetAsInteger(10);
  for (int64_t i = 0; i < State.range(0); ++i) params.Add().SetAsInteger(static_cast<int32_t>(i));
  int64_t tokens = 0;
  // The lexer is built anew on every iteration, and the token count adds up across all of them.
  // kIsRate divides that total by the measured time, which gives tokens per second.
  for (auto _ : State) {
    TKDXLexer lexer(text, &params);
    while (lexer.NextCommand()) {
      TToken token;
      for (bool ok = lexer.GetCurrentToken(token); ok; ok = lexer.GetNextToken(token)) ++tokens;
    }
  }
  State.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  State.SetBytesProcessed(static_cast<int64_t>(text.size()) * State.iterations());
}
// The argument is the statement count, which is Script's input and the number of positional
// parameters.
BENCHMARK(LexScript)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv); }
