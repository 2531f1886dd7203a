// Whole-table operations of the table component (KDXTableCopy.h): the one
// record mover CopyRecords and the import, copy, restructure and repair
// built on it, with their events and wait dialog.
#include "engine/components/dataset/KDXTableCopy.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/defs/KDXDefConversion.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/foundation/value/KDXCopyFieldValue.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "platform/os/OSError.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

constexpr const char* InMemoryName = "MEMORY";

std::string MessageOf(const std::exception& E) {
  if (auto* e = dynamic_cast<const Exception*>(&E)) return e->Message();
  return E.what();
}

// The first write that the database file of Table's database refused since
// it was opened (an errno value); 0 when none did or it keeps no file.
int WriteFailureOf(const TKDXDataSet& Table) {
  TKDXDatabase* database = Table.Database();
  TKDXLocalSession* session = database ? database->Handle() : nullptr;
  return session ? session->StorageWriteFailure() : 0;
}

// What a run of CopyRecords came to: its result, and whether it went
// through the whole source (it was not stopped by its progress or by a
// write that the target's file refused).
struct TCopyOutcome {
  bool Result = false;
  bool Complete = false;
};

// Takes the table Made away (closed first); a failure is logged.
void RemoveTable(TKDXTable& Made, std::string& Log) {
  try {
    Made.Close();
    Made.DeleteTable();
  } catch (const std::exception& e) {
    Log += Format("Cannot remove table '%s' error: '%s'\r\n", {Made.TableName(), MessageOf(e)});
  }
}

// Fills the table Made, just created and open, by Fill, and takes Made
// away again when the fill does not complete: when Fill raises, is
// stopped, or the database file refused a write on the way. A target
// database thus never keeps half a table. The exception passes on; a
// refused write makes the result false and logs
//   "Error copying table \"%s\". The table could not be written and was removed: %s"
template <typename FillType>
TCopyOutcome FillOrRemove(TKDXTable& Made, std::string& Log, FillType Fill) {
  const int before = WriteFailureOf(Made);
  TCopyOutcome outcome;
  try {
    outcome = Fill();
  } catch (const std::exception&) {
    RemoveTable(Made, Log);
    throw;
  }
  const int after = WriteFailureOf(Made);
  if (before == 0 && after != 0) {
    Log += Format("Error copying table \"%s\". The table could not be written and was removed: %s\r\n",
                  {Made.TableName(), SystemErrorMessage(after)});
    outcome = {};
  }
  if (!outcome.Complete) RemoveTable(Made, Log);
  return outcome;
}

// A table component of the database Like works in, named Name.
std::unique_ptr<TKDXTable> Sibling(const TKDXTable& Like, const std::string& Name) {
  auto table = std::make_unique<TKDXTable>();
  table->SetSessionName(Like.SessionName());
  table->SetDatabaseName(Like.DatabaseName());
  table->SetInMemory(Like.InMemory());
  table->SetTableName(Name);
  return table;
}

// The name under which a table that replaces the table Name is built: the
// table it replaces stays whole until the new one is complete.
std::string BuildingName(const std::string& Name) { return MakeUniqueName("NEW_" + Name + "_"); }

// Gives Built (closed and complete) the name Name in place of the table of
// that name: that table is renamed aside, Built takes the name, and the
// table aside is deleted. A rename keeps a table's records, indexes, BLOBs,
// constraints and counters (it changes only its name in the catalogue). When
// Built cannot take the name, the earlier table gets it back, Built is
// removed and the error passes on. No step deletes a table before the
// other has the name: a process that dies between the two renames leaves
// both tables whole, under their other names.
void SwapIn(TKDXTable& Built, const std::string& Name, std::string& Log) {
  std::unique_ptr<TKDXTable> earlier = Sibling(Built, Name);
  try {
    earlier->RenameTable(MakeUniqueName("OLD_" + Name + "_"));
  } catch (const std::exception&) {
    RemoveTable(Built, Log);
    throw;
  }
  try {
    Built.RenameTable(Name);
  } catch (const std::exception&) {
    earlier->RenameTable(Name);
    RemoveTable(Built, Log);
    throw;
  }
  RemoveTable(*earlier, Log);
}

// ---- CopyRecords' steps ------------------------------------------------------

struct TCopyRun {
  std::string Name;  // the table in messages
  TDataSet& Source;
  TDataSet& Target;
  bool MatchByFieldIds;
  bool IgnoreErrors;
  std::string& Log;
  bool Result = true;
  int32_t Counter = 1;
  // Whether a record that cannot be read is skipped rather than ending
  // the copy, and the record number of the source's current record.
  bool Resumable = false;
  int32_t Position = 0;
  // Per target text field, in the order first met: how many values were
  // cut to its size.
  std::vector<std::pair<TField*, int32_t>> Cut = {};
  // The target as an engine dataset (null for another dataset), and the
  // write its database file had refused before the copy began.
  const TKDXDataSet* EngineTarget = nullptr;
  int RefusedBefore = 0;
};

// Whether the target's database file refused a write since the copy began:
// every later record would fail the same way, so the copy stops there.
bool WriteRefused(const TCopyRun& Run) {
  return Run.EngineTarget && Run.RefusedBefore == 0 && WriteFailureOf(*Run.EngineTarget) != 0;
}

bool IsText(const TField& Field) {
  switch (Field.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar: return true;
    default: return false;
  }
}

// Counts a text value that the copy cut to the target field's size.
void NoteCut(TCopyRun& Run, TField& Source, TField& Target) {
  if (!IsText(Source) || !IsText(Target) || Source.IsNull() || Source.AsString() == Target.AsString()) return;
  for (auto& [field, count] : Run.Cut)
    if (field == &Target) {
      ++count;
      return;
    }
  Run.Cut.emplace_back(&Target, 1);
}

// The source field of definition Index: by position while the source made a
// field for every definition, else by name; null when it made none.
TField* SourceField(TDataSet& Source, int32_t Index) {
  if (Source.FieldCount() >= Source.FieldDefs().Count()) return &Source.Fields()[Index];
  return Source.FindField(Source.FieldDefs()[Index].Name());
}

// The target field of Field: matched by field id through the source's
// wanted definitions, or by name.
TField* TargetField(TCopyRun& Run, TField& Field) {
  auto* source = dynamic_cast<TKDXTable*>(&Run.Source);
  auto* target = dynamic_cast<TKDXTable*>(&Run.Target);
  if (Run.MatchByFieldIds && source && target && source->Cursor() && Field.FieldNo() > 0) {
    int32_t id = source->Cursor()->FieldDefs().GetFieldDef(Field.FieldNo() - 1)->ObjectID();
    const TKDXAdvFieldDefs& wanted = source->AdvFieldDefs();
    for (int32_t i = 0; i < wanted.Count(); ++i)
      if (wanted.GetItem(i).FieldNo() == id && i < target->FieldCount()) return &target->Fields()[i];
  }
  return Run.Target.FindField(Field.FieldName());
}

void CopyField(TCopyRun& Run, int32_t Index) {
  TField* source = SourceField(Run.Source, Index);
  if (!source) {
    std::string text = Format("Error copying table \"%s\". Data type of field '%s' is not supported",
                              {Run.Name, Run.Source.FieldDefs()[Index].Name()});
    Run.Log += text + "\r\n";
    Run.Result = false;
    if (!Run.IgnoreErrors) throw EKDXException(10499, text);
    return;
  }
  TField* target = TargetField(Run, *source);
  if (!target) return;
  try {
    CopyFieldValue(*source, *target);
    NoteCut(Run, *source, *target);
  } catch (const std::exception& e) {
    Run.Log += Format("Error copying table \"%s\". Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                      {Run.Name, Run.Counter, source->FieldName(), MessageOf(e)});
    Run.Result = false;
    try {
      target->Clear();
    } catch (const std::exception&) {
      // The field stays as the failed copy left it; the log says why.
    }
    if (!Run.IgnoreErrors) throw;
  }
}

void CopyRecord(TCopyRun& Run) {
  try {
    Run.Target.Insert();
    for (int32_t i = 0; i < Run.Source.FieldDefs().Count(); ++i) CopyField(Run, i);
    Run.Target.Post();
  } catch (const std::exception& e) {
    Run.Log += Format("Error copying table \"%s\". Record #%d was not imported due to error: %s\r\n\r\n",
                      {Run.Name, Run.Counter, MessageOf(e)});
    Run.Result = false;
    try {
      Run.Target.Cancel();
    } catch (const std::exception&) {
      // Nothing was posted; the target is left as its cancel leaves it.
    }
    if (!Run.IgnoreErrors) throw;
  }
}

// The most record numbers tried one after another past records that cannot
// be read: far more than one page holds, and a bound on a count that the
// damage made up.
constexpr int32_t MaxUnreadableRun = 1 << 16;

// Goes on at the first record after the current one (Position) that can be
// read, by record number; whatever lies between could not be read and is
// logged with Reason. False when no record after it can be read.
bool Resume(TCopyRun& Run, const std::string& Reason) {
  int32_t count = 0;
  try {
    count = Run.Source.RecordCount();
  } catch (const std::exception&) {
    // The count itself cannot be had: nothing more can be found by number.
  }
  int32_t landed = 0;
  for (int32_t n = Run.Position + 1; n <= count && n - Run.Position <= MaxUnreadableRun && landed == 0; ++n) {
    try {
      Run.Source.SetRecNo(n);
      if (!Run.Source.Eof() && Run.Source.RecNo() >= n) landed = Run.Source.RecNo();
    } catch (const std::exception&) {
      // Record n cannot be read either.
    }
  }
  const int32_t lost = (landed ? landed : std::max(count, Run.Position)) - Run.Position - (landed ? 1 : 0);
  if (lost > 0 || !Reason.empty()) {
    Run.Log += Format("Error copying table \"%s\". %d records after record #%d could not be read and were skipped: %s\r\n",
                      {Run.Name, lost, Run.Counter - 1, Reason.empty() ? std::string("the table ends early") : Reason});
    Run.Result = false;
  }
  if (!landed) return false;
  Run.Position = landed;
  return true;
}

// Moves the source to its first (Start) or next record; false at its end.
// A resumable run goes on past records that cannot be read, also when the
// source ends before the count of records it holds.
bool StepSource(TCopyRun& Run, bool Start) {
  std::string reason;
  try {
    if (Start)
      Run.Source.First();
    else
      Run.Source.Next();
    if (!Run.Source.Eof()) {
      ++Run.Position;
      return true;
    }
  } catch (const std::exception& e) {
    if (!Run.Resumable) throw;
    reason = MessageOf(e);
  }
  if (!Run.Resumable) return false;
  return Resume(Run, reason);
}

// Reports the progress after record Counter - 1 whenever it is due; false
// when the progress stops the copy (logged).
bool ReportProgress(TCopyRun& Run, int32_t Step, int32_t Span, int32_t Count, const TKDXRecordCopyOptions& Options,
                    bool& Continue) {
  if ((Run.Counter - 2) % Step != 0 || !Options.Progress) return true;
  // Halves go to the even neighbour (the default rounding mode).
  double done = static_cast<double>(Run.Counter - 1) * Span / (Count > 0 ? Count : 1);
  Options.Progress(static_cast<int32_t>(std::nearbyint(done)) + Options.MinPercent, Continue);
  if (Continue) return true;
  Run.Log += "Terminated by User.\r\n";
  Run.Result = false;
  return false;
}

// Values cut to a narrower field arrived as the target can hold them: no
// failure, but never a silent change.
void LogCuts(const TCopyRun& Run) {
  for (const auto& [field, count] : Run.Cut)
    Run.Log += Format("Copying table \"%s\": %d values of field '%s' were cut to %d characters\r\n",
                      {Run.Name, count, field->FieldName(), field->Size()});
}

// CopyRecords with the table named in messages given by its name.
TCopyOutcome RunCopy(const std::string& Name, TDataSet& Source, TDataSet& Target, const TKDXRecordCopyOptions& Options,
                     bool& Continue, std::string& ErrorLog) {
  TCopyRun run{Name, Source, Target, Options.MatchByFieldIds, Options.IgnoreErrors, ErrorLog};
  // An engine dataset read whole can go on past records it cannot read:
  // its records have numbers to step to.
  auto* engine = dynamic_cast<TKDXDataSet*>(&Source);
  run.Resumable = Options.IgnoreErrors && engine && !engine->Filtered();
  run.EngineTarget = dynamic_cast<TKDXDataSet*>(&Target);
  run.RefusedBefore = run.EngineTarget ? WriteFailureOf(*run.EngineTarget) : 0;
  Source.CheckBrowseMode();
  int32_t span = Options.MaxPercent - Options.MinPercent;
  int32_t count = Source.RecordCount();
  int32_t step = span == 0 ? 1 : count / span + 1;
  Source.Refresh();
  TBookmark kept = Source.GetBookmark();
  TScopeExit back([&] {
    try {
      if (!kept.empty() && Source.BookmarkValid(kept)) Source.GotoBookmark(kept);
    } catch (const std::exception&) {
      // The record was deleted meanwhile: the source stays where it is.
    }
  });
  bool complete = true;
  bool more = StepSource(run, true);
  while (more) {
    CopyRecord(run);
    ++run.Counter;
    if (WriteRefused(run)) {
      run.Result = complete = false;
      break;
    }
    more = StepSource(run, false);
    if (!ReportProgress(run, step, span, count, Options, Continue)) {
      complete = false;
      break;
    }
  }
  LogCuts(run);
  return {run.Result, complete};
}

}  // namespace

bool CopyRecords(TDataSet* NameTable, TDataSet& Source, TDataSet& Target, const TKDXRecordCopyOptions& Options,
                 bool& Continue, std::string& ErrorLog) {
  auto* named = dynamic_cast<TKDXTable*>(NameTable);
  return RunCopy(named ? named->TableName() : "unknown", Source, Target, Options, Continue, ErrorLog).Result;
}

// ---- Events -------------------------------------------------------------------

bool TKDXTable::Quiet() {
  TKDXDatabase* database = Database();
  return (database && database->SilentMode()) || InTemporaryDatabase();
}

void TKDXTable::BeginOperation(TOperation Kind) {
  static const char* const Texts[] = {"Copy Table...", "Import Table...", "Restructure Table..."};
  const TKDXDataSetNotifyEvent& before =
      Kind == TOperation::Copy ? FBeforeCopy : Kind == TOperation::Import ? FBeforeImport : FBeforeRestructure;
  if (before) {
    before(*this);
    return;
  }
  if (!Quiet()) FWait.Start(Texts[static_cast<int>(Kind)]);
}

void TKDXTable::OperationProgress(TOperation Kind, int32_t Percent, bool& Continue) {
  const TKDXProgressEvent& progress = Kind == TOperation::Copy     ? FOnCopyProgress
                                      : Kind == TOperation::Import ? FOnImportProgress
                                                                   : FOnRestructureProgress;
  if (progress) {
    progress(*this, Percent, Continue);
    return;
  }
  if (!Quiet()) FWait.Progress(Percent, Continue);
}

void TKDXTable::EndOperation(TOperation Kind) {
  const TKDXDataSetNotifyEvent& after =
      Kind == TOperation::Copy ? FAfterCopy : Kind == TOperation::Import ? FAfterImport : FAfterRestructure;
  if (after) {
    after(*this);
    return;
  }
  FWait.Stop();
}

// ---- Import -------------------------------------------------------------------

namespace {

// Defines Table from Source: an engine dataset's advanced definitions, or
// another dataset's FieldDefs and the given index definitions.
void TakeDefinitions(TKDXTable& Table, TDataSet& Source, std::string& ErrorLog, const TIndexDefs* IndexDefinitions) {
  if (auto* engine = dynamic_cast<TKDXDataSet*>(&Source)) {
    engine->FieldDefs().Update();
    engine->IndexDefs().Update();
    Table.AdvFieldDefs().Assign(engine->AdvFieldDefs());
    Table.AdvIndexDefs().Assign(engine->AdvIndexDefs(), true);
    return;
  }
  Source.FieldDefs().Update();
  for (int32_t i = 0; i < Source.FieldDefs().Count(); ++i) {
    const TFieldDef& def = Source.FieldDefs()[i];
    Table.FieldDefs().Add(def.Name(), def.DataType(), def.Size(), def.Required());
  }
  for (int32_t i = 0; IndexDefinitions && i < IndexDefinitions->Count(); ++i) {
    const TIndexDef& given = (*IndexDefinitions)[i];
    if (given.Fields.empty()) {
      ErrorLog += Format("Cannot import index '%s'. Index type is not supported, index skipped\r\n", {given.Name});
      continue;
    }
    TIndexDef& index = Table.IndexDefs().Add(given.Name, given.Fields, given.Options);
    index.DescFields = given.DescFields;
  }
  for (int32_t i = 0; i < Table.IndexDefs().Count(); ++i)
    if (Table.IndexDefs()[i].Name.empty()) {
      Table.IndexDefs()[i].Name = "idxPrimaryKey";
      break;
    }
}

}  // namespace

bool TKDXTable::ImportTable(TDataSet& Source, std::string& ErrorLog, const TIndexDefs* IndexDefinitions) {
  SetFiltered(false);
  const std::string before = ErrorLog;
  CheckInactive();
  IndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  AdvIndexDefs().Clear();
  TakeDefinitions(*this, Source, ErrorLog, IndexDefinitions);
  // A table of the name stays as it is until its replacement is complete.
  const std::string name = TableName();
  bool replacing = false;
  TScopeExit named([&] {
    Close();
    SetTableName(name);
  });
  try {
    replacing = Exists();
    if (replacing) SetTableName(BuildingName(name));
    CreateTable();
  } catch (const std::exception& e) {
    ErrorLog += Format("Error importing table. Cannot create table due to error: %s\r\n", {MessageOf(e)});
    return false;
  }
  Open();
  std::string copyLog;
  bool proceed = true;
  const TCopyOutcome outcome = FillOrRemove(*this, copyLog, [&] {
    Cursor()->Lock();
    TScopeExit unlocking([&] { Cursor()->Unlock(); });
    BeginOperation(TOperation::Import);
    TScopeExit ending([&] { EndOperation(TOperation::Import); });
    return RunCopy(
        name, Source, *this,
        {.Progress = [&](int32_t Percent, bool& Continue) { OperationProgress(TOperation::Import, Percent, Continue); },
         .IgnoreErrors = true},
        proceed, copyLog);
  });
  Close();
  if (outcome.Complete && replacing) {
    try {
      SwapIn(*this, name, copyLog);
    } catch (const std::exception& e) {
      copyLog += Format("Cannot replace table '%s' error: '%s'\r\n", {name, MessageOf(e)});
    }
  }
  if (!copyLog.empty())
    ErrorLog += Format("Error importing table. Cannot copy data due to error: %s\r\n", {copyLog});
  return ErrorLog == before;
}

// ---- Copy ---------------------------------------------------------------------

namespace {

// Where a copy goes.
struct TCopyDestination {
  std::unique_ptr<TKDXDatabase> Opened;  // a database opened for the copy
  std::string DatabaseName;              // of the target table
  std::string Text;                      // the target database in messages
  bool InMemory = false;                 // the in-memory database
  bool Same = false;                     // the source's own database
};

// Finds (or opens) the database a copy of Source goes to. False when the
// target file cannot be opened and errors are ignored (logged).
bool OpenDestination(TKDXTable& Source, const TKDXCopyTableOptions& Options, TCopyDestination& To,
                     std::string& ErrorLog) {
  const std::string& file = Options.TargetDatabaseFile;
  const std::string& own = Source.Database()->DatabaseFileName();
  To.InMemory = SameName(file, InMemoryName);
  To.DatabaseName = Source.DatabaseName();
  To.Text = file.empty() ? own : file;
  To.Same = file.empty() || (!To.InMemory && !own.empty() && file == own);
  if (To.InMemory) {
    To.DatabaseName = To.Text = InMemoryName;
    To.Same = Source.InMemory();
  }
  if (To.Same || To.InMemory) return true;
  To.Opened = std::make_unique<TKDXDatabase>();
  To.Opened->SetSessionName(Source.SessionName());
  To.Opened->SetDatabaseName(MakeUniqueName("TempDb"));
  To.Opened->SetDatabaseFileName(file);
  To.Opened->SetPassword(Options.Password.View());
  try {
    To.Opened->Open();
  } catch (const std::exception& e) {
    if (!Options.IgnoreErrors) throw;
    ErrorLog += Format("Cannot open database '%s' error: '%s'\r\n", {file, MessageOf(e)});
    return false;
  }
  To.DatabaseName = To.Opened->DatabaseName();
  return true;
}

// Raises Code with Text, or logs it when errors are ignored; false.
bool Refuse(bool IgnoreErrors, int32_t Code, const std::string& Text, std::string& ErrorLog) {
  if (!IgnoreErrors) throw EKDXException(Code, Text);
  ErrorLog += Text + "\r\n";
  return false;
}

// Whether Source may be copied under NewName to To: never onto itself,
// and only with a field object for every field.
bool CheckCopy(TKDXTable& Source, const std::string& NewName, const TCopyDestination& To, bool IgnoreErrors,
               std::string& ErrorLog) {
  if (To.Same && SameName(NewName, Source.TableName()))
    return Refuse(IgnoreErrors, 30447, Format("Cannot copy table '%s.%s' into it self", {To.Text, Source.TableName()}),
                  ErrorLog);
  for (int32_t i = 0; i < Source.FieldDefs().Count(); ++i)
    if (!Source.FindField(Source.FieldDefs()[i].Name()))
      throw EKDXException::CreateFmt(20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                                     {Source.TableName(), Source.FieldDefs()[i].Name()});
  return true;
}

// The target table component of a copy of Source: its wanted definitions
// (and indexes when asked), in To, named NewName.
std::unique_ptr<TKDXTable> MakeCopyTarget(TKDXTable& Source, const std::string& NewName, const TCopyDestination& To,
                                          bool CopyIndexes) {
  auto target = std::make_unique<TKDXTable>();
  target->SetSessionName(Source.SessionName());
  target->SetDatabaseName(To.DatabaseName);
  target->SetTableName(NewName);
  target->AdvFieldDefs().Assign(Source.AdvFieldDefs());
  if (CopyIndexes) {
    Source.IndexDefs().Update();
    target->AdvIndexDefs().Assign(Source.AdvIndexDefs(), true);
  }
  return target;
}

// Creates the target table: under a building name when a table of its name
// is to be replaced (Replacing), refusing one without Overwrite. False when
// a refusal or failure was logged.
bool CreateCopyTarget(TKDXTable& Target, const std::string& SourceName, const TCopyDestination& To,
                      const TKDXCopyTableOptions& Options, bool& Replacing, std::string& ErrorLog) {
  Replacing = Target.Exists();
  if (Replacing && !Options.Overwrite)
    return Refuse(Options.IgnoreErrors, To.InMemory ? 10515 : 30448,
                  Format("Table '%s.%s' already exists", {To.Text, SourceName}), ErrorLog);
  if (Replacing) Target.SetTableName(BuildingName(Target.TableName()));
  try {
    Target.CreateTable();
  } catch (const std::exception& e) {
    return Refuse(Options.IgnoreErrors, 30450, Format("Create table '%s.%s' error: '%s'", {To.Text, SourceName, MessageOf(e)}),
                  ErrorLog);
  }
  return true;
}

}  // namespace

bool TKDXTable::CopyTable(const std::string& NewTableName, std::string& ErrorLog, const TKDXCopyTableOptions& Options,
                          bool& Continue) {
  TBookmark kept;
  bool wasOpen = Active();
  if (wasOpen) {
    kept = GetBookmark();
    Close();
  }
  // Declared first, so the target table goes before its database.
  TCopyDestination to;
  std::unique_ptr<TKDXTable> target;
  TScopeExit restore([&] {
    try {
      if (wasOpen && !kept.empty() && BookmarkValid(kept))
        GotoBookmark(kept);
      else if (!wasOpen)
        Close();
    } catch (const std::exception&) {
      // The table stays open where it is.
    }
  });
  Open();
  if (!OpenDestination(*this, Options, to, ErrorLog) || !CheckCopy(*this, NewTableName, to, Options.IgnoreErrors, ErrorLog))
    return false;
  BeginOperation(TOperation::Copy);
  TScopeExit ending([&] { EndOperation(TOperation::Copy); });
  target = MakeCopyTarget(*this, NewTableName, to, Options.CopyIndexes);
  bool replacing = false;
  if (!CreateCopyTarget(*target, TableName(), to, Options, replacing, ErrorLog)) return false;
  target->Open();
  const TCopyOutcome outcome = FillOrRemove(*target, ErrorLog, [&] {
    return RunCopy(TableName(), *this, *target,
                   {.MaxPercent = Options.MaxPercent,
                    .MinPercent = Options.MinPercent,
                    .Progress = [&](int32_t Percent, bool& Go) { OperationProgress(TOperation::Copy, Percent, Go); },
                    .IgnoreErrors = Options.IgnoreErrors},
                   Continue, ErrorLog);
  });
  target->Close();
  if (!outcome.Complete || !replacing) return outcome.Result;
  try {
    SwapIn(*target, NewTableName, ErrorLog);
  } catch (const std::exception& e) {
    if (!Options.IgnoreErrors) throw;
    ErrorLog += Format("Cannot replace table '%s' error: '%s'\r\n", {NewTableName, MessageOf(e)});
    return false;
  }
  return outcome.Result;
}

// ---- Restructure --------------------------------------------------------------

void TKDXTable::RestoreFormerName(const std::string& FormerName) {
  if (TableName() == FormerName) return;
  Close();
  std::unique_ptr<TKDXTable> former = Sibling(*this, FormerName);
  if (former->Exists()) former->DeleteTable();
  RenameTable(FormerName);
}

bool TKDXTable::RestructureTable(std::string& ErrorLog) {
  CheckInactive();
  CheckTableName();
  WithDatabase(dfStructure, [&] { CheckNotInTransaction(20180, "RestructureTable"); });
  const std::string formerName = TableName();
  TKDXAdvFieldDefs wantedFields;
  TKDXAdvIndexDefs wantedIndexes;
  wantedFields.Assign(AdvFieldDefs());
  wantedIndexes.Assign(AdvIndexDefs(), true);
  RenameTable(MakeUniqueName("OLD_" + formerName + "_"));
  bool result = false;
  try {
    std::unique_ptr<TKDXTable> fresh = Sibling(*this, formerName);
    fresh->AdvFieldDefs().Assign(wantedFields);
    fresh->AdvIndexDefs().Assign(wantedIndexes, false);
    try {
      fresh->CreateTable();
    } catch (const std::exception& e) {
      ErrorLog += Format("Error restructuring table. Cannot create table due to error: %s\r\n", {MessageOf(e)});
      RestoreFormerName(formerName);
      return false;
    }
    fresh->Open();
    Open();
    // The copy matches fields through the wanted definitions' field ids.
    AdvFieldDefs().Assign(wantedFields);
    bool wasFiltered = Filtered();
    SetFiltered(false);
    {
      BeginOperation(TOperation::Restructure);
      TScopeExit ending([&] { EndOperation(TOperation::Restructure); });
      TScopeExit filter([&] { SetFiltered(wasFiltered); });
      bool proceed = true;
      // Messages name the table as the user knows it, not its temporary name.
      result = CopyRecords(
          fresh.get(), *this, *fresh,
          {.MaxPercent = 99,
           .Progress = [&](int32_t Percent, bool& Go) { OperationProgress(TOperation::Restructure, Percent, Go); },
           .MatchByFieldIds = true},
          proceed, ErrorLog);
    }
    fresh->Close();
    Close();
    if (result) {
      try {
        DeleteTable();
      } catch (const std::exception& e) {
        ErrorLog += Format("Error restructuring table. Cannot delete table due to error: %s\r\n", {MessageOf(e)});
        result = false;
      }
      SetTableName(formerName);
    } else {
      fresh->DeleteTable();
      RenameTable(formerName);
    }
  } catch (...) {
    RestoreFormerName(formerName);
    throw;
  }
  AdvFieldDefs().Assign(wantedFields);
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
  return result;
}

// ---- Repair -------------------------------------------------------------------

void TKDXTable::RepairTable() {
  WithDatabase(dfRepair, [&] {
    FRepairOnOpen = true;
    TScopeExit off([&] { FRepairOnOpen = false; });
    std::unique_ptr<TKDXCursor> cursor = MakeCursor(false);
    cursor->OpenTable();
  });
}

}  // namespace orrivane
