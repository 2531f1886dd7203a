// Whole-table operations of the table component (KDXTableCopy.h): the one
// record mover CopyRecords and the import, copy, restructure and repair
// built on it, with their events and wait dialog.
#include "engine/components/dataset/KDXTableCopy.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/components/dataset/KDXDatabase.h"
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

// Fills the table Made, just created and open, with Fill, and takes Made
// away again when Fill raises or its database file refused a write on the
// way: a copy that cannot be written whole leaves its target database with
// the tables it had. The exception passes on; a refused write that Fill
// logged and went on from makes the result false and logs
//   "Error copying table \"%s\". The table could not be written and was removed: %s"
template <typename FillType>
bool FillOrRemove(TKDXTable& Made, std::string& Log, FillType Fill) {
  const int before = WriteFailureOf(Made);
  auto remove = [&] {
    try {
      Made.Close();
      Made.DeleteTable();
    } catch (const std::exception& e) {
      Log += Format("Cannot remove table '%s' error: '%s'\r\n", {Made.TableName(), MessageOf(e)});
    }
  };
  bool result = false;
  try {
    result = Fill();
  } catch (const std::exception&) {
    if (before == 0 && WriteFailureOf(Made) != 0) remove();
    throw;
  }
  const int after = WriteFailureOf(Made);
  if (before != 0 || after == 0) return result;
  Log += Format("Error copying table \"%s\". The table could not be written and was removed: %s\r\n",
                {Made.TableName(), SystemErrorMessage(after)});
  remove();
  return false;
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
};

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
    int32_t id = source->Cursor()->FieldDefs.GetFieldDef(Field.FieldNo() - 1)->ObjectID;
    const TKDXAdvFieldDefs& wanted = source->AdvFieldDefs();
    for (int32_t i = 0; i < wanted.Count(); ++i)
      if (wanted.GetItem(i).FieldNo == id && i < target->FieldCount()) return &target->Fields()[i];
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

}  // namespace

bool CopyRecords(TDataSet* NameTable, TDataSet& Source, TDataSet& Target, int32_t MaxPercent, int32_t MinPercent,
                 const TKDXProgressStep& Progress, bool MatchByFieldIds, bool IgnoreErrors, bool& Continue,
                 std::string& ErrorLog) {
  auto* named = dynamic_cast<TKDXTable*>(NameTable);
  TCopyRun run{named ? named->TableName() : "unknown", Source, Target, MatchByFieldIds, IgnoreErrors, ErrorLog};
  // An engine dataset read whole can go on past records it cannot read:
  // its records have numbers to step to.
  auto* engine = dynamic_cast<TKDXDataSet*>(&Source);
  run.Resumable = IgnoreErrors && engine && !engine->Filtered();
  Source.CheckBrowseMode();
  int32_t span = MaxPercent - MinPercent;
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
  bool more = StepSource(run, true);
  while (more) {
    CopyRecord(run);
    ++run.Counter;
    more = StepSource(run, false);
    if ((run.Counter - 2) % step != 0 || !Progress) continue;
    // Halves go to the even neighbour (the default rounding mode).
    double done = static_cast<double>(run.Counter - 1) * span / (count > 0 ? count : 1);
    Progress(static_cast<int32_t>(std::nearbyint(done)) + MinPercent, Continue);
    if (!Continue) {
      ErrorLog += "Terminated by User.\r\n";
      run.Result = false;
      break;
    }
  }
  // Values cut to a narrower field arrived as the target can hold them: no
  // failure, but never a silent change.
  for (const auto& [field, count] : run.Cut)
    ErrorLog += Format("Copying table \"%s\": %d values of field '%s' were cut to %d characters\r\n",
                       {run.Name, count, field->FieldName(), field->Size()});
  return run.Result;
}

// ---- Events -------------------------------------------------------------------

bool TKDXTable::Quiet() {
  TKDXDatabase* database = Database();
  return (database && database->SilentMode) || SameName(DatabaseName(), "TEMP");
}

void TKDXTable::BeginOperation(TOperation Kind) {
  static const char* const Texts[] = {"Copy Table...", "Import Table...", "Restructure Table..."};
  const TKDXDataSetNotifyEvent& before =
      Kind == TOperation::Copy ? BeforeCopy : Kind == TOperation::Import ? BeforeImport : BeforeRestructure;
  if (before) {
    before(*this);
    return;
  }
  if (!Quiet()) FWait.Start(Texts[static_cast<int>(Kind)]);
}

void TKDXTable::OperationProgress(TOperation Kind, int32_t Percent, bool& Continue) {
  const TKDXProgressEvent& progress = Kind == TOperation::Copy     ? OnCopyProgress
                                      : Kind == TOperation::Import ? OnImportProgress
                                                                   : OnRestructureProgress;
  if (progress) {
    progress(*this, Percent, Continue);
    return;
  }
  if (!Quiet()) FWait.Progress(Percent, Continue);
}

void TKDXTable::EndOperation(TOperation Kind) {
  const TKDXDataSetNotifyEvent& after =
      Kind == TOperation::Copy ? AfterCopy : Kind == TOperation::Import ? AfterImport : AfterRestructure;
  if (after) {
    after(*this);
    return;
  }
  FWait.Stop();
}

// ---- Import -------------------------------------------------------------------

bool TKDXTable::ImportTable(TDataSet& Source, std::string& ErrorLog, const TIndexDefs* IndexDefinitions) {
  SetFiltered(false);
  const std::string before = ErrorLog;
  CheckInactive();
  IndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  AdvIndexDefs().Clear();
  if (auto* engine = dynamic_cast<TKDXDataSet*>(&Source)) {
    engine->FieldDefs().Update();
    engine->IndexDefs().Update();
    AdvFieldDefs().Assign(engine->AdvFieldDefs());
    AdvIndexDefs().Assign(engine->AdvIndexDefs(), true);
  } else {
    Source.FieldDefs().Update();
    for (int32_t i = 0; i < Source.FieldDefs().Count(); ++i) {
      const TFieldDef& def = Source.FieldDefs()[i];
      FieldDefs().Add(def.Name(), def.DataType(), def.Size(), def.Required());
    }
    for (int32_t i = 0; IndexDefinitions && i < IndexDefinitions->Count(); ++i) {
      const TIndexDef& given = (*IndexDefinitions)[i];
      if (given.Fields.empty()) {
        ErrorLog += Format("Cannot import index '%s'. Index type is not supported, index skipped\r\n", {given.Name});
        continue;
      }
      TIndexDef& index = IndexDefs().Add(given.Name, given.Fields, given.Options);
      index.DescFields = given.DescFields;
    }
    for (int32_t i = 0; i < IndexDefs().Count(); ++i)
      if (IndexDefs()[i].Name.empty()) {
        IndexDefs()[i].Name = "idxPrimaryKey";
        break;
      }
  }
  try {
    CreateTable(true);
  } catch (const std::exception& e) {
    ErrorLog += Format("Error importing table. Cannot create table due to error: %s\r\n", {MessageOf(e)});
    return false;
  }
  Open();
  TScopeExit closing([&] { Close(); });
  std::string copyLog;
  bool proceed = true;
  FillOrRemove(*this, copyLog, [&] {
    Cursor()->Lock();
    TScopeExit unlocking([&] { Cursor()->Unlock(); });
    BeginOperation(TOperation::Import);
    TScopeExit ending([&] { EndOperation(TOperation::Import); });
    return CopyRecords(
        this, Source, *this, 100, 0,
        [&](int32_t Percent, bool& Continue) { OperationProgress(TOperation::Import, Percent, Continue); }, false, true,
        proceed, copyLog);
  });
  if (!copyLog.empty())
    ErrorLog += Format("Error importing table. Cannot copy data due to error: %s\r\n", {copyLog});
  return ErrorLog == before;
}

// ---- Copy ---------------------------------------------------------------------

bool TKDXTable::CopyTable(const std::string& NewTableName, std::string& ErrorLog, const TKDXCopyTableOptions& Options,
                          bool& Continue) {
  const int32_t MaxPercent = Options.MaxPercent;
  const int32_t MinPercent = Options.MinPercent;
  const bool CopyIndexes = Options.CopyIndexes;
  const bool Overwrite = Options.Overwrite;
  const bool IgnoreErrors = Options.IgnoreErrors;
  const TSecret& Password = Options.Password;
  const std::string& TargetDatabaseFile = Options.TargetDatabaseFile;
  TBookmark kept;
  bool wasOpen = Active();
  if (wasOpen) {
    kept = GetBookmark();
    Close();
  }
  // Declared first, so the target table goes before its database.
  std::unique_ptr<TKDXDatabase> tempDatabase;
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
  TKDXDatabase& own = *Database();
  const bool inMemory = SameName(TargetDatabaseFile, InMemoryName);
  std::string targetDatabaseName = DatabaseName();
  std::string targetText = TargetDatabaseFile.empty() ? own.DatabaseFileName() : TargetDatabaseFile;
  bool sameDatabase = TargetDatabaseFile.empty();
  if (inMemory) {
    targetDatabaseName = InMemoryName;
    targetText = InMemoryName;
    sameDatabase = InMemory();
  } else if (!TargetDatabaseFile.empty()) {
    sameDatabase = !own.DatabaseFileName().empty() && TargetDatabaseFile == own.DatabaseFileName();
    if (!sameDatabase) {
      tempDatabase = std::make_unique<TKDXDatabase>();
      tempDatabase->SetSessionName(SessionName());
      tempDatabase->SetDatabaseName(MakeUniqueName("TempDb"));
      tempDatabase->SetDatabaseFileName(TargetDatabaseFile);
      tempDatabase->SetPassword(Password.View());
      try {
        tempDatabase->Open();
      } catch (const std::exception& e) {
        if (!IgnoreErrors) throw;
        ErrorLog += Format("Cannot open database '%s' error: '%s'\r\n", {TargetDatabaseFile, MessageOf(e)});
        return false;
      }
      targetDatabaseName = tempDatabase->DatabaseName();
    } else {
      targetDatabaseName = DatabaseName();
    }
  }
  if (sameDatabase && SameName(NewTableName, TableName())) {
    std::string text = Format("Cannot copy table '%s.%s' into it self", {targetText, TableName()});
    if (!IgnoreErrors) throw EKDXException(30447, text);
    ErrorLog += text + "\r\n";
    return false;
  }
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (!FindField(FieldDefs()[i].Name()))
      throw EKDXException::CreateFmt(
          20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.", {TableName(), FieldDefs()[i].Name()});

  BeginOperation(TOperation::Copy);
  TScopeExit ending([&] { EndOperation(TOperation::Copy); });
  target = std::make_unique<TKDXTable>();
  target->SetSessionName(SessionName());
  target->SetDatabaseName(targetDatabaseName);
  target->SetTableName(NewTableName);
  target->AdvFieldDefs().Assign(AdvFieldDefs());
  if (CopyIndexes) {
    IndexDefs().Update();
    target->AdvIndexDefs().Assign(AdvIndexDefs(), true);
  }
  if (target->Exists()) {
    if (!Overwrite) {
      std::string text = Format("Table '%s.%s' already exists", {targetText, TableName()});
      if (!IgnoreErrors) throw EKDXException(inMemory ? 10515 : 30448, text);
      ErrorLog += text + "\r\n";
      return false;
    }
    target->DeleteTable();
  }
  try {
    target->CreateTable();
  } catch (const std::exception& e) {
    std::string text = Format("Create table '%s.%s' error: '%s'", {targetText, TableName(), MessageOf(e)});
    if (!IgnoreErrors) throw EKDXException(30450, text);
    ErrorLog += text + "\r\n";
    return false;
  }
  target->Open();
  bool result = FillOrRemove(*target, ErrorLog, [&] {
    return CopyRecords(
        this, *this, *target, MaxPercent, MinPercent,
        [&](int32_t Percent, bool& Go) { OperationProgress(TOperation::Copy, Percent, Go); }, false, IgnoreErrors,
        Continue, ErrorLog);
  });
  target->Close();
  return result;
}

// ---- Restructure --------------------------------------------------------------

void TKDXTable::RestoreFormerName(const std::string& FormerName) {
  if (TableName() == FormerName) return;
  Close();
  auto former = std::make_unique<TKDXTable>();
  former->SetSessionName(SessionName());
  former->SetDatabaseName(DatabaseName());
  former->SetInMemory(InMemory());
  former->SetTableName(FormerName);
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
    auto fresh = std::make_unique<TKDXTable>();
    fresh->SetSessionName(SessionName());
    fresh->SetDatabaseName(DatabaseName());
    fresh->SetInMemory(InMemory());
    fresh->SetTableName(formerName);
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
          fresh.get(), *this, *fresh, 99, 0,
          [&](int32_t Percent, bool& Go) { OperationProgress(TOperation::Restructure, Percent, Go); }, true, false,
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
