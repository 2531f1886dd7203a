// The modes of one record read (TKDXCursor::GetRecord, a table data's and a
// record manager's navigation step) and the answers it gives.
#pragma once

#include <cstdint>

namespace orrivane {

// grmCurrent reads the record at the current position; grmNext and grmPrior
// step from it in the scan's order.
enum TKDXGetRecordMode : uint8_t {
  grmCurrent = 0,
  grmNext = 1,
  grmPrior = 2,
};

// Outcome of a read (TKDXNavigationInfo.Result, TKDXCursor.GetRecord).
enum TKDXNavigationResult : uint8_t {
  nrFound = 0,
  nrBOF = 1,       // before the first record
  nrEOF = 2,       // after the last record
  nrNotFound = 3,  // not found or not acceptable
};

}  // namespace orrivane
