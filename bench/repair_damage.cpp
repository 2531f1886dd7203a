// Repairs many damaged copies of a small sample database (flipped bytes,
// zeroed pages, truncations, swapped and duplicated pages; plain and
// enciphered) and prints what came of them: how many were repaired with an
// empty log, with a log, or refused, and the records kept against the
// records a plain read of each damaged copy returns. Run by hand:
//   bench_repair_damage [copies=300] [seed=1]
// One line per copy (a table that kept fewer records than a plain read
// found is named with both counts); with REPAIR_DAMAGE_LOGS set, the repair
// log of each such copy follows its line.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "tests/components/dataset/DamagedDatabase.h"
#include "tests/support/TempDir.h"

using namespace orrivane;

namespace {

int Run(int copies, unsigned seed);

}  // namespace

int main(int argc, char** argv) {
  InitializeFoundation();
  const int result = Run(argc > 1 ? std::atoi(argv[1]) : 300, argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1);
  FinalizeFoundation();
  return result;
}

namespace {

int Run(int copies, unsigned seed) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string samples[2] = {dir.File("plain.kdx"), dir.File("enciphered.kdx")};
  testing::MakeSampleDatabase(samples[0], false, 120);
  testing::MakeSampleDatabase(samples[1], true, 120);
  std::mt19937 random(seed);
  int emptyLog = 0, logged = 0, refused = 0, uncoded = 0, short_ = 0, silentLoss = 0;
  int64_t kept = 0, readable = 0;
  for (int i = 0; i < copies; ++i) {
    const testing::TDamage kind = testing::AllDamages[i % 5];
    const bool encrypted = (i / 5) % 2 == 1;
    testing::TDamageRun run =
        testing::RunDamagedCopy(samples[encrypted], dir.File("work.kdx"), kind, encrypted, random);
    readable += testing::Total(run.Readable);
    kept += testing::Total(run.Repair.Kept);
    bool fewer = false;
    std::string shortTables;
    for (const auto& [name, count] : run.Readable) {
      const int64_t kept = run.Repair.Kept.count(name) ? run.Repair.Kept.at(name) : 0;
      if (kept >= count) continue;
      fewer = true;
      shortTables += " " + name + " " + std::to_string(kept) + "<" + std::to_string(count);
    }
    switch (run.Repair.Kind) {
      case testing::TRepairOutcome::EmptyLog: ++emptyLog; break;
      case testing::TRepairOutcome::Logged: ++logged; break;
      case testing::TRepairOutcome::Refused:
        ++refused;
        if (!run.Repair.Coded) ++uncoded;
        break;
    }
    if (fewer && run.Repair.Kind != testing::TRepairOutcome::Refused) ++short_;
    if (fewer && run.Repair.Kind == testing::TRepairOutcome::EmptyLog) ++silentLoss;
    std::printf("%4d %-9s %-10s %-8s readable %5lld kept %5lld %s\n", i, testing::DamageName(kind),
                encrypted ? "enciphered" : "plain",
                run.Repair.Kind == testing::TRepairOutcome::EmptyLog ? "empty"
                : run.Repair.Kind == testing::TRepairOutcome::Logged ? "logged"
                                                                     : "refused",
                static_cast<long long>(testing::Total(run.Readable)), static_cast<long long>(testing::Total(run.Repair.Kept)),
                run.Repair.Kind == testing::TRepairOutcome::Refused ? run.Repair.Text.c_str() : shortTables.c_str());
    if (fewer && std::getenv("REPAIR_DAMAGE_LOGS")) std::printf("%s\n", run.Repair.Text.c_str());
  }
  std::printf(
      "copies %d (seed %u): repaired with empty log %d, with log %d, refused %d (uncoded %d); records kept %lld of "
      "%lld readable; copies keeping fewer than readable %d (of them with an empty log %d)\n",
      copies, seed, emptyLog, logged, refused, uncoded, static_cast<long long>(kept), static_cast<long long>(readable),
      short_, silentLoss);
  return 0;
}

}  // namespace
