/*
 * Maps a cursor result code to the fixed message that a failed Edit, Post or Delete reports.
 */
#include "engine/storage/table/cursor/KDXCursorResult.h"

namespace orrivane {

// Each answer views a string literal, so it stays valid for the whole program and the caller need
// not copy it.
std::string_view CursorResultText(int32_t Result) {
  switch (Result) {
    case crInsertFailed: return "Error adding record";
    case crUpdateFailed: return "Error updating record";
    case crDeleteFailed: return "Error deleting record";
    case crUpdateModified: return "Error updating record - record was modified by other process";
    case crDeleteModified: return "Error deleting record - record was modified by other process";
    case crUpdateDeleted: return "Error updating record - record was deleted by other process";
    case crDeleteDeleted: return "Error deleting record - record was deleted by other process";
    case crTemporaryUpdate: return "Cannot update record in temporary mode";
    case crTemporaryDelete: return "Cannot delete record in temporary mode";
    case crTemporaryCancel: return "Cannot cancel operation in temporary mode";
    case crRecordLocked: return "Record is locked";
    case crTableLocked: return "Table is locked";
    // crOK and crException land here too; a crException message is the exception's own, kept in
    // the cursor's ErrorText.
    default: return {};
  }
}

}  // namespace orrivane
