// Whole-table operations of the table component: importing a table from
// another dataset, copying a table with its records into another database
// file, the in-memory database or the same database, restructuring a table
// to new definitions keeping its records, and letting the engine repair a
// table. Every record move goes through CopyRecords.
//
// The error log is a text to which each operation appends one line per
// problem, each ending in CR LF. An operation's Boolean result is false
// whenever it logged a problem or was stopped: a caller may trust a true
// result to mean that every record arrived.
//
// TKDXTable::ImportTable (Source, Log, IndexDefinitions): the closed table
//   is defined from Source (an engine dataset's advanced definitions, or
//   another dataset's FieldDefs and the given IndexDefinitions, of which
//   one without fields is skipped with "Cannot import index '%s'. Index
//   type is not supported, index skipped" and the first without a name is
//   named "idxPrimaryKey"), created (replacing a table of that name) and
//   filled from Source with errors ignored, under the database's coarse
//   lock. False, with "Error importing table. Cannot create table due to
//   error: %s" or "... Cannot copy data due to error: %s", when the log grew.
// TKDXTable::CopyTable (NewTableName, Log, Options, Continue), with the
//   Options Max, Min, CopyIndexes, Overwrite, IgnoreErrors, Password and
//   TargetDatabaseFile (TKDXCopyTableOptions): copies the table
//   (its wanted definitions; its indexes when asked) into the database file
//   TargetDatabaseFile, "MEMORY" for the in-memory database, or "" for its
//   own database, reporting progress from Min to Max. The result is
//   CopyRecords' result. Errors, raised, or logged with a false result when
//   IgnoreErrors:
//     30447 "Cannot copy table '%s.%s' into it self"
//     30448 (10515 in "MEMORY") "Table '%s.%s' already exists"  without Overwrite
//     30450 "Create table '%s.%s' error: '%s'"
//     "Cannot open database '%s' error: '%s'"   (logged only; raised otherwise
//                                                as the open raised it)
//   and always raised: 20297 "Cannot copy table \"%s\". Field object for
//   field \"%s\" is not created."
// ImportTable and CopyTable never leave part of a table: a copy that does
//   not go through its whole source (stopped by its progress or the wait
//   dialog's "Abort", an error raised on the way, or a write that the
//   target's file refused, after which it stops at once) deletes the table
//   it made, and the target database keeps the tables it had. The result is
//   false, the log says why, and a raised error passes on. A refused write
//   adds
//   "Error copying table \"%s\". The table could not be written and was removed: %s"
//   (the target table's name and the system's reason).
//   A table that a copy (Overwrite) or an import replaces stays as it was
//   until the new one is complete: the new table is built under a name of
//   its own ("NEW_" + name + "_" and a unique suffix) and then takes the
//   name, the earlier table going aside and then being deleted. When the new
//   table cannot take the name (the earlier one is open, say), the earlier
//   one keeps it, the new one is deleted, and the error passes on (logged
//   as "Cannot replace table '%s' error: '%s'" by an import, and by a copy
//   that ignores errors, with a false result).
// TKDXTable::RestructureTable (Log): turns the closed table into its wanted
//   definitions (AdvFieldDefs / AdvIndexDefs, as read and edited by the
//   program), keeping every record; a field keeps its values when its
//   wanted definition keeps the field id (FieldNo), whatever its new name.
//   The table is renamed aside, a new one made under its name and filled;
//   on success the old one is deleted, on failure the new one is, and the
//   table is back under its name with its data (an exception passes on
//   after that). Its log names the table by its own name, never by the
//   temporary one it has during the copy. In a transaction: 20180 "Cannot perform '%s' operation on
//   a database in transaction" ("RestructureTable"), nothing renamed.
// TKDXTable::RepairTable: opens the table once with the engine's check and
//   rebuild of its counters and record index.
//
// Events: BeforeCopy / OnCopyProgress / AfterCopy, and the same for import
// and restructure; without them (and unless the database is silent or the
// table is in "TEMP") the wait dialog shows "Copy Table...", "Import
// Table..." or "Restructure Table...", and its "Abort" stops the operation.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/session/KDXOperationEvents.h"
#include "platform/data/DataSet.h"

namespace orrivane {

// Copies every record of Source (from its first; its position is restored
// at the end) into new records of Target. NameTable names the table in
// messages ("unknown" unless it is a TKDXTable). Progress goes from
// MinPercent to MaxPercent: after record 1 and then every step records,
// step = records / (Max - Min) + 1 (1 when Max = Min); Progress clearing
// Continue logs "Terminated by User." and stops. With MatchByFieldIds and
// two engine tables, a source field goes to the target field at the
// position where the source's AdvFieldDefs hold its field id; otherwise (or
// with no such position) to the target field of its name.
// Log lines, each making the result false (and the error raised again
// unless IgnoreErrors):
//   "Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: %s"
//   "Error copying table \"%s\". Record #%d was not imported due to error: %s" (and an empty line)
//   "Error copying table \"%s\". Data type of field '%s' is not supported"  (raised as 10499)
// With IgnoreErrors, an engine dataset that is not filtered is read past
// records that cannot be read (a move that fails, or an end met before the
// number of records the table counts): the copy goes on at the next record
// that can be reached by its record number, and logs
//   "Error copying table \"%s\". %d records after record #%d could not be read and were skipped: %s"
// (the reason, or "the table ends early").
// When the target's database file refuses a write, the copy stops after
// that record (logged as a record that was not imported): every later
// record would fail alike.
// Text values cut to a narrower target field do not fail the copy; at the
// end one line per such field says how many:
//   "Copying table \"%s\": %d values of field '%s' were cut to %d characters"
struct TKDXRecordCopyOptions {
  int32_t MaxPercent = 100;
  int32_t MinPercent = 0;
  TKDXProgressStep Progress{};  // none when empty
  bool MatchByFieldIds = false;
  bool IgnoreErrors = false;
};
bool CopyRecords(TDataSet* NameTable, TDataSet& Source, TDataSet& Target, const TKDXRecordCopyOptions& Options,
                 bool& Continue, std::string& ErrorLog);

}  // namespace orrivane
