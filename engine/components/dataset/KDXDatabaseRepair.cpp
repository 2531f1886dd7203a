// Repair and conversion of a database file by copying its tables into a new
// file (contracts in KDXDatabaseRepair.h).
#include "engine/components/dataset/KDXDatabaseRepair.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXSession.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/file/KDXDatabaseFile.h"
#include "platform/os/OSError.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Secret.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

// Files of an older format than this are converted rather than repaired.
constexpr double LowestRepairableVersion = 2.99;
// Where the main header keeps the format version (a Double).
constexpr int64_t VersionOffset = 18;
constexpr const char* SupportContact = "the Orrivane maintainers";

FileSystem& Files() { return DatabaseDataRegistry().Env().Files(); }

// A new empty file named Base + a unique text + Suffix, made by this call
// alone (an existing name is never taken over); its name.
std::string ReserveUniqueFile(const std::string& Base, const std::string& Suffix) {
  for (int attempt = 0;; ++attempt) {
    std::string name = MakeUniqueName(Base) + Suffix;
    std::unique_ptr<File> file;
    int e = Files().Open(name, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateNew, file);
    if (e == 0) {
      file->Close();
      return name;
    }
    if (e != EEXIST || attempt >= 3) throw EOSError(e);
  }
}

// Copies the file Source (its name Name) into a new file beside it (made by
// this call alone, named in Copy). An errno value; on failure nothing of
// the copy is left.
int Snapshot(File& Source, const std::string& Name, std::string& Copy) {
  std::unique_ptr<File> target;
  Copy = ReserveUniqueFile(Name + ".", ".src");
  int e = Files().Open(Copy, FileAccess::ReadWrite, FileShareNone, FileCreation::OpenExisting, target);
  std::vector<uint8_t> buffer(1 << 20);
  for (int64_t at = 0; e == 0;) {
    int64_t done = 0;
    e = Source.ReadAt(buffer.data(), at, static_cast<int64_t>(buffer.size()), done);
    if (e != 0 || done == 0) break;
    e = target->WriteAt(buffer.data(), at, done);
    at += done;
  }
  if (e == 0) e = target->Flush();
  if (target) {
    int closed = target->Close();
    if (e == 0) e = closed;
  }
  if (e != 0) Files().Delete(Copy);
  return e;
}

// The database file held for its repair: open for writing, with writing
// shared with no one. While it is held no other connection, of this
// process or another, can write the file (their opens find it read-only or
// refused), and no other repair of it runs (each repair holds it so); an
// open that finds a writer already there fails with EBUSY.
class TRepairHold {
 public:
  TRepairHold() = default;
  TRepairHold(const TRepairHold&) = delete;
  TRepairHold& operator=(const TRepairHold&) = delete;
  ~TRepairHold() { Release(); }

  // 0 or an errno value (EBUSY: another handle writes or holds the file).
  int Take(const std::string& Name) {
    return Files().Open(Name, FileAccess::ReadWrite, FileShareRead, FileCreation::OpenExisting, FFile);
  }
  File& Handle() { return *FFile; }
  void Release() {
    if (!FFile) return;
    FFile->Close();
    FFile.reset();
  }

 private:
  std::unique_ptr<File> FFile;
};

// Whether Entry, a name in the folder of the database file named Base
// there, is a snapshot or copy that a repair of that file makes: Base, ".",
// a GUID in braces, then ".src" or ".tmp".
bool IsRepairFile(const std::string& Entry, const std::string& Base) {
  constexpr size_t GuidSize = 38;  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  const size_t size = Base.size() + 1 + GuidSize + 4;
  if (Entry.size() != size || Entry.compare(0, Base.size(), Base) != 0 || Entry[Base.size()] != '.') return false;
  const std::string suffix = Entry.substr(size - 4);
  if (suffix != ".src" && suffix != ".tmp") return false;
  const std::string guid = Entry.substr(Base.size() + 1, GuidSize);
  for (size_t i = 0; i < GuidSize; ++i) {
    const char c = guid[i];
    const bool fits = i == 0                                          ? c == '{'
                      : i == GuidSize - 1                             ? c == '}'
                      : i == 9 || i == 14 || i == 19 || i == 24 ? c == '-'
                                                                      : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!fits) return false;
  }
  return true;
}

// The files beside the database file Name that repairs of it make (their
// full names); none when the folder cannot be read.
std::vector<std::string> RepairFilesOf(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : Name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
  std::vector<std::string> entries, found;
  if (Files().ListFolder(folder, entries) != 0) return found;
  for (const std::string& entry : entries)
    if (IsRepairFile(entry, base)) found.push_back(slash == std::string::npos ? entry : folder + entry);
  return found;
}

// Removes what repairs of the database file Name that were killed left
// beside it: their snapshots and copies, and nothing else. Called only
// while Name is held for a repair, so that no other repair of it runs; a
// file that some process still has open is not removed (the file system
// refuses).
void RemoveRepairFiles(const std::string& Name) {
  for (const std::string& file : RepairFilesOf(Name)) Files().Delete(file);
}

// Makes the bytes of the file Name durable; an errno value.
int FlushFile(const std::string& Name) {
  std::unique_ptr<File> file;
  if (int e = Files().Open(Name, FileAccess::Read, FileShareReadWrite, FileCreation::OpenExisting, file)) return e;
  int e = file->Flush();
  int closed = file->Close();
  return e ? e : closed;
}

// Gives the file Name a second name beside it, Name + "." + a unique text +
// ".bak" (into Backup); an errno value.
int LinkBackup(const std::string& Name, std::string& Backup) {
  for (int attempt = 0;; ++attempt) {
    Backup = MakeUniqueName(Name + ".") + ".bak";
    int e = Files().Link(Name, Backup);
    if (e != EEXIST || attempt >= 3) return e;
  }
}

// The format version of the database file; the current one when it cannot
// be read (the open that follows reports what is wrong with the file).
double FormatVersion(const std::string& FileName) {
  try {
    TKDXDatabaseFile file(DatabaseDataRegistry().Env());
    file.OpenFile(FileName, DatabaseAccessRead, DatabaseShareReadWrite);
    int64_t base = 0;
    file.FindSignature(base);
    uint8_t bytes[8] = {};
    int64_t done = 0;
    file.ReadBuffer(bytes, base + VersionOffset, sizeof bytes, &done);
    if (done == sizeof bytes) return GetDouble(bytes);
  } catch (const Exception&) {
    // Read as current: the question asked is the repair one.
  }
  return LowestRepairableVersion;
}

}  // namespace

bool TKDXDatabase::AskRepair() {
  if (FOnNeedRepair) {
    bool doRepair = false;
    FOnNeedRepair(*this, doRepair);
    return doRepair;
  }
  if (FRepairing) return false;
  IKDXDialogs* dialogs = KDXDialogs();
  return dialogs && dialogs->ConfirmYesNo("Database file was not correctly closed last time. Do you want to repair it?");
}

bool TKDXDatabase::NotifyOldFormat() {
  if (FRepairing) return false;
  if (IKDXDialogs* dialogs = KDXDialogs())
    dialogs->ShowMessage(
        "Database file you are opening is of old format. It will be converted to the current Kadexo Database format "
        "now. It is recommended to make a backup of the database before continuing.",
        false);
  return true;
}

void TKDXDatabase::OfferRepair(const TSecret& Password) {
  bool yes = FormatVersion(FDatabaseFileName) < LowestRepairableVersion ? NotifyOldFormat() : AskRepair();
  if (!yes) return;
  std::unique_ptr<TKDXLocalSession> handle = std::move(FOwnHandle);
  handle->SetConnected(false);
  handle.reset();
  std::string errorText;
  {
    bool wasRepairing = FRepairing;
    FRepairing = true;
    TScopeExit restore([&] { FRepairing = wasRepairing; });
    try {
      SetPassword(Password.View());
      RepairByCopy(errorText);
    } catch (const std::exception&) {
      throw EKDXException(20238, std::string("Cannot convert database to the new format. Please contact ") +
                                     SupportContact + " with this issue");
    }
  }
  if (!errorText.empty())
    if (IKDXDialogs* dialogs = KDXDialogs()) dialogs->ShowMessage(errorText, true);
  SetPassword(Password.View());
  Connect();
}

void TKDXDatabase::RemoveRepairLeftovers() {
  // Only a connection that may write removes anything, and only when no
  // other connection writes the file and no repair of it runs.
  // The hold is taken only when there is something to remove: while it is
  // held, another program that opens the file gets it read-only.
  if (FReadOnly || FImplicit || RepairFilesOf(FDatabaseFileName).empty()) return;
  TRepairHold hold;
  if (hold.Take(FDatabaseFileName) == 0) RemoveRepairFiles(FDatabaseFileName);
}

void TKDXDatabase::RepairByCopy(std::string& ErrorText) {
  TRepairHold hold;
  if (int e = hold.Take(FDatabaseFileName)) {
    if (e == EBUSY) throw EKDXException::CreateFmt(10462, "Error - database file %s is in use.", {FDatabaseFileName});
    ErrorText = Format("Cannot repair database '%s': %s\r\n", {FDatabaseFileName, SystemErrorMessage(e)});
    return;
  }
  RemoveRepairFiles(FDatabaseFileName);
  // The repair works on a snapshot of the file: checking and rebuilding a
  // table writes, and nothing may write the file that is being repaired.
  std::string snapshot;
  if (int e = Snapshot(hold.Handle(), FDatabaseFileName, snapshot)) {
    ErrorText = Format("Cannot repair database '%s': %s\r\n", {FDatabaseFileName, SystemErrorMessage(e)});
    return;
  }
  TScopeExit dropSnapshot([&] { Files().Delete(snapshot); });
  const std::string copy = ReserveUniqueFile(FDatabaseFileName + ".", ".tmp");
  bool complete = false;
  try {
    complete = CopySnapshot(snapshot, copy, ErrorText);
  } catch (...) {
    Files().Delete(copy);
    throw;
  }
  if (!complete) {
    if (ErrorText.empty()) ErrorText = "Unknown error";
    Files().Delete(copy);
    return;
  }
  ReplaceByCopy(copy, ErrorText, [&] { hold.Release(); });
}

bool TKDXDatabase::CopySnapshot(const std::string& Snapshot, const std::string& Copy, std::string& ErrorText) {
  bool wasRepairing = FRepairing;
  FRepairing = true;
  const std::string original = FDatabaseFileName;
  TScopeExit restore([&] {
    FRepairing = wasRepairing;
    FDatabaseFileName = original;
  });
  FDatabaseFileName = Snapshot;
  return CopyAllTables(Copy, ErrorText);
}

void TKDXDatabase::ReplaceByCopy(const std::string& Copy, std::string& ErrorText, const std::function<void()>& Release) {
  auto fail = [&](int Error, const std::string& Backup) {
    // A backup is a second name of the database file: removed only once
    // the hold on that file is given up.
    Release();
    if (!Backup.empty()) Files().Delete(Backup);
    Files().Delete(Copy);
    ErrorText += Format("Cannot replace database '%s' by its repaired copy: %s\r\n",
                        {FDatabaseFileName, SystemErrorMessage(Error)});
  };
  // The copy is on the disk, and so are the names, before the copy takes
  // the database's name: a power loss leaves the one or the other whole.
  if (int e = FlushFile(Copy)) return fail(e, "");
  // Something could not be copied: the original stays, under a second name
  // that it has before the copy takes the first, so that the name never
  // goes missing.
  std::string backup;
  if (!ErrorText.empty()) {
    if (int e = LinkBackup(FDatabaseFileName, backup)) return fail(e, "");
  }
  if (int e = Files().FlushFolder(FDatabaseFileName)) return fail(e, backup);
  if (int e = Files().Rename(Copy, FDatabaseFileName)) return fail(e, backup);
  Release();
  if (int e = Files().FlushFolder(FDatabaseFileName))
    ErrorText += Format("Cannot make the replacement of database '%s' durable: %s\r\n",
                        {FDatabaseFileName, SystemErrorMessage(e)});
  if (!backup.empty()) ErrorText += Format("The original database was kept as '%s'.\r\n", {backup});
}

void TKDXDatabase::RepairProgress(int32_t Percent, bool& Continue) {
  if (FOnRepairProgress) {
    FOnRepairProgress(*this, Percent, Continue);
    return;
  }
  if (!FSilentMode) FWait.Progress(Percent, Continue);
}

namespace {

// The record count of table Name of the connected Database as its file
// states it; -1 when the table cannot be opened.
int64_t StoredRecordCount(const TKDXDatabase& Database, const std::string& Name) {
  try {
    TKDXTable table;
    table.SetSessionName(Database.SessionName());
    table.SetDatabaseName(Database.DatabaseName());
    table.SetTableName(Name);
    table.Open();
    return table.RecordCount();
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

// What the steps of one CopyAllTables share.
struct TKDXDatabase::TCopyRun {
  TKDXDatabase& Target;
  const TSecret& Password;  // each connect takes a copy of its own
  const TKDXStringList& Tables;
  std::string& ErrorText;
  bool Proceed = true;  // false once the progress event or Abort stopped the copy

  // A copy that could not be written whole must not pass for a repair.
  bool TargetWritten() {
    const int e = Target.Connected() ? Target.Handle()->StorageWriteFailure() : 0;
    if (e == 0) return true;
    ErrorText += Format("Cannot write the copy '%s': %s\r\n", {Target.DatabaseFileName(), SystemErrorMessage(e)});
    return false;
  }
};

bool TKDXDatabase::CopyAllTables(const std::string& TargetFile, std::string& ErrorText) {
  CheckDatabaseName();
  BindToSession(FSessionName);
  FSession->SetActive(true);
  CheckInactive();
  const bool wasExclusive = FExclusive;
  const bool wasSilent = FSilentMode;
  if (FBeforeRepair)
    FBeforeRepair(*this);
  else if (!FSilentMode)
    FWait.Start("Repairing Database...");
  TScopeExit ending([&] {
    FExclusive = wasExclusive;
    FSilentMode = wasSilent;
    if (FAfterRepair)
      FAfterRepair(*this);
    else
      FWait.Stop();
  });
  ErrorText.clear();
  // Every connect below takes the password and wipes it: each gets a copy.
  TSecret password = std::move(FPassword);
  OpenCopySource(password);
  TScopeExit closing([&] {
    if (!Connected()) return;
    FHandle->SetSkipPageOwnerCheck(false);
    Close();
  });
  FHandle->SetSkipPageOwnerCheck(true);
  const std::unique_ptr<TKDXDatabase> target = CreateCopyTarget(TargetFile, password);
  TKDXStringList tables;
  FHandle->GetTablesList(tables);
  TCopyRun run{*target, password, tables, ErrorText};
  for (int32_t i = 0; i < static_cast<int32_t>(tables.size()) && run.Proceed; ++i)
    if (!CopyOneTable(run, i)) return false;
  return FinishCopy(run);
}

// The source first: the copy is made with the geometry and the cipher that
// its file has, which the connect reads back, not with this component's
// settings for new files (a table that fits the file's pages may not fit
// smaller ones).
void TKDXDatabase::OpenCopySource(const TSecret& Password) {
  const bool wasSilent = FSilentMode;
  FExclusive = true;
  FSilentMode = true;
  SetPassword(Password.View());
  Open();
  FSilentMode = wasSilent;
}

std::unique_ptr<TKDXDatabase> TKDXDatabase::CreateCopyTarget(const std::string& TargetFile,
                                                             const TSecret& Password) const {
  auto target = std::make_unique<TKDXDatabase>();
  target->SetSessionName(FSessionName);
  target->SetDatabaseName(MakeUniqueName("TempDatabase"));
  target->SetDatabaseFileName(TargetFile);
  target->SetCipherId(FCipherId);
  target->SetPageSize(FPageSize);
  target->SetExtentSize(FExtentSize);
  target->SetMaxConnections(FMaxConnections);
  target->SetSilentMode(true);
  target->SetPassword(Password.View());
  target->CreateDatabase();
  target->SetPassword(Password.View());
  target->Open();
  return target;
}

// Outside a repair a table that did not arrive whole ends the copy; a
// repair logs what it lost and goes on with the next table.
bool TKDXDatabase::CopyOneTable(TCopyRun& Run, int32_t No) {
  const std::string& name = Run.Tables[static_cast<size_t>(No)];
  const size_t logged = Run.ErrorText.size();
  const int64_t stored = FRepairing ? StoredRecordCount(*this, name) : -1;
  bool copied = false;
  try {
    copied = RepairAndCopyTable(Run, No);
  } catch (const std::exception& e) {
    if (!FRepairing) throw;
    Run.ErrorText += Format("Error copying table \"%s\". The table cannot be read due to error: %s\r\n",
                            {name, std::string(e.what())});
  }
  if (!Run.TargetWritten()) return false;
  if (!copied && !FRepairing) return false;
  if (FRepairing && Run.ErrorText.size() == logged && stored >= 0) {
    const int64_t arrived = StoredRecordCount(Run.Target, name);
    if (arrived < stored)
      Run.ErrorText += Format("Error copying table \"%s\". %d of its %d records could not be read\r\n",
                              {name, stored - std::max<int64_t>(arrived, 0), stored});
  }
  return true;
}

bool TKDXDatabase::RepairAndCopyTable(TCopyRun& Run, int32_t No) {
  const std::string& name = Run.Tables[static_cast<size_t>(No)];
  const auto count = static_cast<int32_t>(Run.Tables.size());
  TKDXTable table;
  table.SetSessionName(FSessionName);
  table.SetDatabaseName(FDatabaseName);
  table.SetTableName(name);
  if (FRepairing) {
    try {
      table.RepairTable();
    } catch (const std::exception& e) {
      // The check and rebuild failed; what a plain read finds is still
      // copied below.
      Run.ErrorText += Format("Error repairing table \"%s\": %s\r\n", {name, std::string(e.what())});
    }
  }
  table.Open();
  table.Close();
  table.SetOnCopyProgress([this](TKDXComponent&, int32_t Percent, bool& Continue) { RepairProgress(Percent, Continue); });
  table.SetBeforeCopy([](TKDXComponent&) {});
  table.SetAfterCopy([](TKDXComponent&) {});
  return table.CopyTable(name, Run.ErrorText,
                         {.MaxPercent = (No + 1) * 100 / count,
                          .MinPercent = No * 100 / count,
                          .IgnoreErrors = FRepairing,
                          .Password = Run.Password,
                          .TargetDatabaseFile = Run.Target.DatabaseFileName()},
                         Run.Proceed);
}

bool TKDXDatabase::FinishCopy(TCopyRun& Run) {
  if (!Run.Proceed) return false;
  FHandle->SetSkipPageOwnerCheck(false);
  Close();
  RepairProgress(100, Run.Proceed);
  if (!Run.TargetWritten()) return false;
  Run.Target.Close();
  // The copy grew page by page; what it freed on the way is cut off.
  Run.Target.SetPassword(Run.Password.View());
  Run.Target.TruncateFile();
  return true;
}

}  // namespace orrivane
