// Repair of damaged copies of a small database with the shapes the programs
// use: flipped bytes, zeroed pages, truncations, swapped and duplicated
// pages, plain and enciphered, from a fixed seed. No repair may crash,
// hang or refuse without a code, and the repaired file holds at least the
// records that a plain read of the damaged copy returns.
#include <gtest/gtest.h>

#include <random>

#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/DamagedDatabase.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

TEST(DatabaseDamageTest, EveryDamagedCopyKeepsWhatAPlainReadFinds) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string samples[2] = {dir.File("plain.kdx"), dir.File("enciphered.kdx")};
  testing::MakeSampleDatabase(samples[0], false, 24);
  testing::MakeSampleDatabase(samples[1], true, 24);
  std::mt19937 random(20261213);
  for (int i = 0; i < 25; ++i) {
    const testing::TDamage kind = testing::AllDamages[i % 5];
    const bool encrypted = (i / 5) % 2 == 1;
    SCOPED_TRACE(std::to_string(i) + " " + testing::DamageName(kind) + (encrypted ? " enciphered" : " plain"));
    testing::TDamageRun run = testing::RunDamagedCopy(samples[encrypted], dir.File("work.kdx"), kind, encrypted, random);
    if (run.Repair.Kind == testing::TRepairOutcome::Refused) {
      EXPECT_TRUE(run.Repair.Coded) << run.Repair.Text;
      continue;
    }
    for (const auto& [name, readable] : run.Readable) {
      const int64_t kept = run.Repair.Kept.count(name) ? run.Repair.Kept.at(name) : 0;
      EXPECT_GE(kept, readable) << name << "\n" << run.Repair.Text;
    }
  }
}

}  // namespace
}  // namespace orrivane
