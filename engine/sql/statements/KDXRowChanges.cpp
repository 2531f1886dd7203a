// The two passes of UPDATE and DELETE, their batch and their table locks.
#include "engine/sql/statements/KDXRowChanges.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/statements/KDXStatementLocks.h"
#include "engine/sql/statements/KDXStoreValue.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXNavigationInfo.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"

namespace orrivane {

namespace {

// Returns the component's cursor only when there is one and the component is active; otherwise it
// raises 10029. Update and Delete call it before they take any lock.
TKDXCursor& OpenCursor(TKDXTable& Table) {
  TKDXCursor* cursor = Table.Cursor();
  if (cursor == nullptr || !Table.Active()) throw EKDXException(10029, "Dataset is not opened");
  return *cursor;
}

// The source's table data lock for the whole statement.
class TTableDataLock {
 public:
  // Locks in the constructor and unlocks in the destructor, so the source's data lock is given
  // back however Update or Delete leave, including by an exception. Copying is deleted so that
  // only one object ever unlocks.
  explicit TTableDataLock(TKDXCursor& Cursor) : FCursor(Cursor) { FCursor.Lock(); }
  ~TTableDataLock() { FCursor.Unlock(); }
  TTableDataLock(const TTableDataLock&) = delete;
  TTableDataLock& operator=(const TTableDataLock&) = delete;

 private:
  TKDXCursor& FCursor;
};

}  // namespace

TKDXRowChanges::TKDXRowChanges(TKDXTable& Source, TKDXTable& Target, TKDXExpression* Condition)
    : FSource(Source), FTarget(Target), FCondition(Condition) {}

TKDXRowChanges::~TKDXRowChanges() {
  // Detaches Condition, which this object does not own, from the source's cursor so the cursor
  // keeps no pointer to it.
  if (FSource.Cursor() != nullptr) FSource.Cursor()->SetScanExpression(nullptr);
}

bool TKDXRowChanges::InTransaction() const {
  const TKDXCursor* cursor = FTarget.Cursor();
  // Uses the target's cursor. A missing cursor counts as no transaction, which sends Update and
  // Delete down the batch path.
  return cursor != nullptr && SessionInTransaction(*cursor);
}

void TKDXRowChanges::SleepOutsideTableData(uint32_t Ms) { OpenCursor(FSource).SleepOutsideLock(Ms); }

bool TKDXRowChanges::CanRollBack() const {
  const TKDXCursor* cursor = FTarget.Cursor();
  // A table in memory, temporary, or temporary in memory counts as unable to roll back. Only a
  // table that is none of these lets Update retry a failed batch.
  return cursor != nullptr && !cursor->InMemory() && !cursor->Temporary() && !cursor->TemporaryInMemory();
}

void TKDXRowChanges::Collect(const std::vector<TKDXSetColumn>& Columns) {
  TKDXCursor& cursor = *FSource.Cursor();
  TKDXScanRecordBuffer buffer(cursor);
  // Binding takes the cursor's current buffer, so it follows the switch.
  cursor.SetScanExpression(FCondition);
  for (const TKDXSetColumn& column : Columns) column.Value->BindToCursor(&cursor, nullptr, nullptr);
  // Clearing here makes each call start empty, so a retried Update attempt never applies rows or
  // values gathered by the failed one.
  FRows.clear();
  FValues.clear();
  // One scan resolves the condition into the cursor's record bitmap; the
  // steps below then walk its bits instead of searching the table again
  // from each row.
  if (FCondition != nullptr) FRows.reserve(static_cast<size_t>(cursor.GetRecordCount()));
  cursor.First();
  // The scan ends at the first result other than nrFound.
  while (cursor.GetRecord(grmNext) == nrFound) {
    FRows.push_back(cursor.CurrentRecordID());
    for (const TKDXSetColumn& column : Columns) {
      // Index 0 fetches the row once for the current record; a column with a positive index reads
      // from that fetched row. Such a column must come after its Value's index 0 column in
      // Columns, or it reads the row fetched for the previous record.
      if (column.RowIndex == 0) column.Value->FetchRow();
      const TKDXVariant* value =
          column.RowIndex < 0 ? column.Value->GetValue(true) : column.Value->GetRowValue(column.RowIndex);
      // A null value is kept as an empty pointer, so FValues always holds exactly Columns.size()
      // entries per row. The copy holds the value as read in this pass, so the second pass writes
      // values from before any change.
      std::unique_ptr<TKDXVariant> copy;
      if (value != nullptr) {
        copy = std::make_unique<TKDXVariant>();
        copy->Assign(*value, true);
      }
      FValues.push_back(std::move(copy));
    }
  }
  // Removes the filter once the ids are kept, so later use of the source cursor is not limited to
  // the selected rows.
  cursor.SetScanExpression(nullptr);
}

void TKDXRowChanges::PositionTarget(size_t Row) {
  // The bookmark is RecordBufferTrailerSize zeroed bytes with the record id at offset 0; the
  // target moves to that record without searching.
  TBookmark bookmark(RecordBufferTrailerSize, 0);
  SetBufferRecordID(bookmark.data(), 0, FRows[Row]);
  FTarget.GotoBookmark(bookmark);
}

int32_t TKDXRowChanges::ApplyUpdates(const std::vector<TKDXSetColumn>& Columns) {
  int32_t changed = 0;
  for (size_t row = 0; row < FRows.size(); ++row) {
    PositionTarget(row);
    try {
      // Cancelling before the rethrow leaves the target no longer editing, so a rollback or the
      // next attempt starts from a settled component.
      FTarget.Edit();
      for (size_t c = 0; c < Columns.size(); ++c) {
        // Values are laid out row by row: with 3 columns, row 2's column 1 is at 2 * 3 + 1 = 7.
        StoreValueInField(FValues[row * Columns.size() + c].get(), FTarget.FieldByName(Columns[c].FieldName));
      }
      FTarget.Post();
    } catch (...) {
      FTarget.Cancel();
      throw;
    }
    // A row counts only once Post has returned.
    ++changed;
  }
  return changed;
}

int32_t TKDXRowChanges::ApplyDeletes() {
  int32_t deleted = 0;
  for (size_t row = 0; row < FRows.size(); ++row) {
    PositionTarget(row);
    FTarget.Delete();
    ++deleted;
  }
  return deleted;
}

int32_t TKDXRowChanges::Update(const std::vector<TKDXSetColumn>& Columns) {
  TKDXCursor& source = OpenCursor(FSource);
  TKDXCursor& target = *FTarget.Cursor();
  TTableDataLock hold(source);
  // Inside a session transaction there are no table locks, no batch and no retry; the first error
  // passes on.
  if (InTransaction()) {
    Collect(Columns);
    return ApplyUpdates(Columns);
  }
  // Attempt counts from 1, so the test below stops after the 15th failure.
  for (int32_t attempt = 1;; ++attempt) {
    {
      // 20223 passes on at once: its 1125 tries were the wait.
      TKDXStatementLocks locks(source, [this] { SleepOutsideTableData(TKDXStatementLocks::LockDelayMs); });
      target.BeginBatchUpdate();
      try {
        Collect(Columns);
        const int32_t changed = ApplyUpdates(Columns);
        target.CommitBatchUpdate();
        return changed;
      } catch (const Exception&) {
        // The rollback runs before the decision to retry, so every attempt that throws leaves the
        // batch rolled back.
        target.RollbackBatchUpdate();
        // Where the batch did not roll back, a new attempt would change the
        // rows the failed one changed a second time.
        if (attempt == UpdateAttempts || !CanRollBack()) throw;
      }
    }
    // Runs with the table locks already released, so other sessions can finish before the next
    // attempt.
    SleepOutsideTableData(RetryDelayMs);
  }
}

int32_t TKDXRowChanges::Delete() {
  TKDXCursor& source = OpenCursor(FSource);
  TKDXCursor& target = *FTarget.Cursor();
  TTableDataLock hold(source);
  if (InTransaction()) {
    // An empty column list makes Collect keep only the record ids.
    Collect({});
    return ApplyDeletes();
  }
  // Unlike Update there is one attempt: any error after the rollback passes on.
  TKDXStatementLocks locks(source, [this] { SleepOutsideTableData(TKDXStatementLocks::LockDelayMs); });
  target.BeginBatchUpdate();
  try {
    Collect({});
    const int32_t deleted = ApplyDeletes();
    target.CommitBatchUpdate();
    return deleted;
  } catch (const Exception&) {
    target.RollbackBatchUpdate();
    throw;
  }
}

}  // namespace orrivane
