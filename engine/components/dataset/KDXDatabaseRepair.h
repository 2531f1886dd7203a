// Repair and conversion of a database file by the database component: every
// table that can be read is copied into a new file, which then takes the
// old file's place. Open offers it for a file that was not closed correctly
// (its State byte says a commit was interrupted) or is of an old format.
//
// TKDXDatabase::AskRepair: OnNeedRepair when assigned, else No while a
//   repair runs, else the question "Database file was not correctly closed
//   last time. Do you want to repair it?" (Yes / No) of the registered
//   dialogs; No without them.
// TKDXDatabase::NotifyOldFormat: No while a repair runs, else the
//   information "Database file you are opening is of old format. ..." and
//   Yes.
// TKDXDatabase::CopyAllTables (TargetFile, ErrorText): the disconnected
//   component copies every table of its file (each first checked and
//   rebuilt by the engine, pages of any owner accepted) with its indexes
//   into a new database TargetFile, reporting progress through
//   OnRepairProgress or the wait dialog ("Repairing Database..."), around
//   BeforeRepair / AfterRepair. While a repair runs, record and table errors
//   are logged to ErrorText and the copy goes on with the next table; the
//   result is false only when the copy was stopped (the progress answered
//   false or "Abort") or, outside a repair, a table's copy failed.
// TKDXDatabase::RepairByCopy (ErrorText): CopyAllTables into a new file of
//   a unique name beside the database, created by this repair alone; then
//     - stopped or failed: the new file is deleted (an exception passes on
//       after that), ErrorText is "Unknown error" when nothing else says
//       why, and the database file stays as it was;
//     - complete with an empty log: the new file replaces the database file
//       in one atomic rename;
//     - complete with lines in the log (records or tables that could not be
//       read): the database file is first renamed aside to a backup beside
//       it, and ErrorText names it ("The original database was kept as
//       '%s'."), then the new file takes its name.
//   A rename that fails leaves the database file in place (the backup is
//   renamed back) and deletes the new file; ErrorText says so ("Cannot
//   replace database '%s' by its repaired copy: %s").
//   No file that this repair did not create is ever deleted.
//
// Open, after such a repair, shows a non-empty ErrorText in a warning and
// connects to the file; a repair that raised makes Open raise 20238 "Cannot
// convert database to the new format. Please contact <support> with this
// issue".
#pragma once

#include "engine/components/dataset/KDXDatabase.h"
