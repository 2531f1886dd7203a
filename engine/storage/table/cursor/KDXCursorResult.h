// TKDXCursorResult: the outcome of a cursor's Edit, Post and Delete, which
// do not raise for lock failures or for records changed by another session.
// The dataset component turns a negative result into an engine error whose
// text is CursorResultText.
#pragma once

#include <cstdint>
#include <string_view>

namespace orrivane {

enum TKDXCursorResult : int32_t {
  crOK = 0,
  crInsertFailed = -1,
  crUpdateFailed = -2,
  crDeleteFailed = -3,
  crUpdateModified = -4,
  crDeleteModified = -5,
  crUpdateDeleted = -6,
  crDeleteDeleted = -7,
  crException = -8,  // the text is the exception's, kept in ErrorText
  crTemporaryUpdate = -9,
  crTemporaryDelete = -10,
  crTemporaryCancel = -11,  // no operation produces it
  crRecordLocked = -12,
  crTableLocked = -13,
};

// The fixed text of a result; empty for crOK, crException and values outside
// -13 .. 0.
std::string_view CursorResultText(int32_t Result);

}  // namespace orrivane
