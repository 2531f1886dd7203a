// The compatibility matrix and the covering rule; see the header.
#include "engine/storage/lock/KDXTableLockMode.h"

namespace orrivane {

namespace {

// [held][requested]: 1 when the requested mode may be granted beside the held
// one of another session.
constexpr uint8_t Compatibility[TableLockModeCount][TableLockModeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  // tlmOpen
    {1, 1, 1, 1, 0, 1, 0},  // tlmRead
    {1, 1, 1, 0, 1, 1, 0},  // tlmEdit
    {1, 1, 0, 0, 0, 1, 0},  // tlmTransactionEdit
    {1, 0, 1, 0, 0, 1, 0},  // tlmWrite
    {1, 1, 1, 1, 1, 1, 0},  // tlmRecord
    {0, 0, 0, 0, 0, 0, 0},  // tlmExclusive
};

}  // namespace

bool TableLockCompatible(TKDXTableLockMode Held, TKDXTableLockMode Requested) {
  return Compatibility[Held][Requested] != 0;
}

bool TableLockAllowed(TKDXTableLockMode Held, TKDXTableLockMode Requested, bool AllowEditUpgrade) {
  return TableLockCompatible(Held, Requested) ||
         (AllowEditUpgrade && Held == tlmEdit && Requested == tlmTransactionEdit);
}

bool TableLockCovers(TKDXTableLockMode A, TKDXTableLockMode B) {
  // Row A, as a set of grantable modes, must lie inside row B.
  for (int m = 0; m < TableLockModeCount; ++m)
    if (Compatibility[A][m] && !Compatibility[B][m]) return false;
  return true;
}

}  // namespace orrivane
