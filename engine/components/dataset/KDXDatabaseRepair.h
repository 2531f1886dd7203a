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
// TKDXDatabase::RepairByCopy (ErrorText): the database file is held for the
//   whole repair: opened for writing with writing shared with no one, so
//   that no other connection, of this process or another, writes it (their
//   opens find it read-only) and no other repair of it runs, until the
//   repaired copy has taken its place. When another handle already has the
//   file open for writing (another program using it, or a repair running),
//   the repair is refused before anything is made: 10462 "Error - database
//   file %s is in use." (the file name). Then, under the hold, the
//   snapshots and copies that killed repairs of this file left beside it
//   (Name + "." + a GUID in braces + ".src" or ".tmp", nothing else) are
//   removed, those that a process still has open excepted. Then a snapshot
//   of the database file, read through the hold, into a new file beside
//   it ("Cannot repair database '%s': %s" when it cannot be made or the
//   file cannot be held); the repair reads and rebuilds only the snapshot,
//   so the database file itself is never written, and the snapshot is
//   deleted at the end. Then CopyAllTables into a new file of a unique
//   name beside the database, created by this repair alone; then
//     - stopped or failed: the new file is deleted (an exception passes on
//       after that), ErrorText is "Unknown error" when nothing else says
//       why, and the database file stays as it was;
//     - complete: the new file is flushed to the disk; when the log has
//       lines (records or tables that could not be read) the database file
//       first gets a second name beside it, a backup (a link: the name of
//       the database never goes missing), and ErrorText names it ("The
//       original database was kept as '%s'."); the folder is flushed; then
//       the new file replaces the database file in one atomic rename, and
//       the folder is flushed again. A repair killed at any point leaves a
//       whole database under the file's name: the original or the
//       repaired copy.
//   A link or rename that fails leaves the database file in place (the
//   backup name is removed again) and deletes the new file; ErrorText says
//   so ("Cannot replace database '%s' by its repaired copy: %s").
//   No file that this repair did not create, or that a killed repair of
//   the same file did not leave, is ever deleted.
//
// TKDXDatabase::Open removes, before it connects, what killed repairs of
// its file left (as above), unless it opens read-only or another
// connection has the file open for writing.
//
// Open, after such a repair, shows a non-empty ErrorText in a warning and
// connects to the file; a repair that raised makes Open raise 20238 "Cannot
// convert database to the new format. Please contact <support> with this
// issue".
#pragma once

#include "engine/components/session/KDXDatabase.h"
