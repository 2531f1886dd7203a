// TKDXNavigationInfo: the request and the answer of one record read or
// navigation step, handed from the table data to a record manager or an
// index.
#pragma once

#include <cstdint>

#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/record/KDXRecordFetch.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "engine/storage/table/scan/KDXStoredFieldTest.h"

namespace orrivane {

struct TKDXNavigationInfo {
  uint8_t Mode = grmCurrent;
  int32_t IndexID = -1;            // -1 = storage order
  TKDXRecordID RecordID;           // position to move from, or to read
  uint8_t* RecordBuffer = nullptr; // where the record is expanded; not owned
  // (BOF and EOF are spelled Bof and Eof: EOF is a C library macro.)
  uint8_t Bof = 0;
  uint8_t Eof = 0;
  uint8_t Result = nrFound;
  // Optional, owned by the caller: a record manager that reads from pages
  // keeps the page of the record found here and reads the next step from
  // it without asking the page store again. Only for steps of one scan
  // call (one read frame under the table's lock): the caller releases it
  // before it returns, so no page stays in use between calls.
  TKDXPageHandle* HeldPage = nullptr;
  // Optional, for storage-order steps: a record manager that reads stored
  // records passes over those that fail the test (see KDXStoredFieldTest.h).
  // The found record must still be checked by the caller.
  const TKDXStoredFieldTest* StoredTest = nullptr;
};

}  // namespace orrivane
