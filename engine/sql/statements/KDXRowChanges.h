// TKDXRowChanges: the engine half of UPDATE and DELETE. The rows that a
// condition selects in a scan of the source table component are changed
// through a second component on the same table, so that changing a row
// never disturbs the scan.
//
// Two passes keep the work linear in the rows changed and make every SET
// value come from the row as it stood before the statement (SET a = b,
// b = a swaps the two): the first pass reads the selected rows once and
// keeps each row's record id and, for UPDATE, its new values; the second
// positions the target on each kept row and edits or deletes it. Nothing
// is rebuilt between two changes.
//
// Outside a session transaction the changes run in one batch under the
// statement's table locks (KDXStatementLocks.h: mode 4 in up to 1125 tries
// 80 ms apart, 20223 "Table is locked"), the source's table data lock left
// while sleeping; the table locks are released after every attempt.
// UPDATE makes up to 15 attempts 100 ms apart (a refused table lock is no
// failed attempt: 20223 passes on at once), but only where a failed
// batch rolls back: a table in memory or in temporary storage keeps what an
// attempt changed, so there its error passes on at once. DELETE makes one.
// Sleeps go through the database's clock. Errors of an edit, post or
// delete pass on after the record's change is cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

struct TKDXSetColumn {
  std::string FieldName;
  TKDXExpression* Value;  // not owned
  // -1: the value is Value's; otherwise the value at this index of the row
  // Value fetches (a row of values; index 0 fetches it for the row).
  int32_t RowIndex = -1;
};

class TKDXRowChanges {
 public:
  static constexpr int32_t UpdateAttempts = 15;
  static constexpr uint32_t RetryDelayMs = 100;

  // Source and Target are open components on the same table (neither
  // owned); Condition (not owned, may be null) selects the rows and stays
  // bound to Source's cursor while this object lives.
  TKDXRowChanges(TKDXTable& Source, TKDXTable& Target, TKDXExpression* Condition);
  ~TKDXRowChanges();
  TKDXRowChanges(const TKDXRowChanges&) = delete;
  TKDXRowChanges& operator=(const TKDXRowChanges&) = delete;

  // Gives each selected row the values of Columns; the rows changed.
  int32_t Update(const std::vector<TKDXSetColumn>& Columns);
  // Deletes each selected row; the rows deleted.
  int32_t Delete();

 private:
  bool InTransaction() const;
  // A failed batch of this table rolls back (a disk table).
  bool CanRollBack() const;
  // Sleeps Ms on the database's clock with the source's table data lock
  // left, so that other sessions of the process can change the table.
  void SleepOutsideTableData(uint32_t Ms);
  void Collect(const std::vector<TKDXSetColumn>& Columns);
  void PositionTarget(size_t Row);
  int32_t ApplyUpdates(const std::vector<TKDXSetColumn>& Columns);
  int32_t ApplyDeletes();

  TKDXTable& FSource;
  TKDXTable& FTarget;
  TKDXExpression* FCondition;
  std::vector<TKDXRecordID> FRows;
  std::vector<std::unique_ptr<TKDXVariant>> FValues;  // row by row, one per column
};

}  // namespace orrivane
