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
//   into a new database TargetFile, made with the page size, extent size,
//   cipher, password and connection limit of the file it copies (read from
//   the file, not from this component's settings for new files), reporting
//   progress through OnRepairProgress or the wait dialog ("Repairing
//   Database..."), around BeforeRepair / AfterRepair. While a repair runs,
//   nothing that can be read is given up: a table whose check fails is
//   still read; one that cannot be opened is logged ("Error copying table
//   \"%s\". The table cannot be read due to error: %s") and the copy goes
//   on with the next table; records that cannot be read are skipped and
//   logged by CopyRecords, the copy going on at the next record that can
//   be; a table that arrives with fewer records than its file counts is
//   logged ("Error copying table \"%s\". %d of its %d records could not be
//   read"). The result is false when the copy was stopped (the progress
//   answered false or "Abort"), when a write to TargetFile failed ("Cannot
//   write the copy '%s': %s") or, outside a repair, when a table's copy
//   failed.
// TKDXDatabase::RepairByCopy (ErrorText): first a snapshot of the database
//   file, read through a handle opened for reading only, into a new file
//   beside it ("Cannot repair database '%s': %s" when it cannot be made);
//   the repair reads and rebuilds only the snapshot, so the database file
//   itself is never written, and the snapshot is deleted at the end. Then
//   CopyAllTables into a new file of a unique name beside the database,
//   created by this repair alone; then
//     - stopped or failed: the new file is deleted (an exception passes on
//       after that), ErrorText is "Unknown error" when nothing else says
//       why, and the database file stays as it was;
//     - complete with an empty log (every record the file counts arrived):
//       the new file replaces the database file in one atomic rename;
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
