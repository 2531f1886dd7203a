// TKDXTableListFile; the entry layout and the reload rule are in the header.
#include "engine/storage/sysfile/KDXTableListFile.h"

#include <cstring>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

constexpr int32_t EntName = 0, EntObjectID = 256, EntMetaData = 260, EntMostUpdated = 264, EntLocks = 268;

[[noreturn]] void RaiseTableExists(const std::string& Name) {
  throw EKDXException::CreateFmt(30395, "Cannot create table. Table '%s' already exists", {Name});
}

// How many bytes of Name the list keeps: all up to 255, else the first 255
// backed off to the start of the character that does not fit whole.
size_t TableListNameLength(std::string_view Name) {
  if (Name.size() <= static_cast<size_t>(TKDXTableListFile::MaxNameLength)) return Name.size();
  size_t end = TKDXTableListFile::MaxNameLength;
  // Continuation bytes are 10xxxxxx.
  if ((static_cast<uint8_t>(Name[end]) & 0xC0) == 0x80)
    while (end > 0 && (static_cast<uint8_t>(Name[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string TableListName(const std::string& Name) { return Name.substr(0, TableListNameLength(Name)); }

TKDXTableListFile::TKDXTableListFile(TKDXPageManager& PageManager) : FFile(PageManager, ptTableList) {}

int32_t TKDXTableListFile::CreateTableListFile() {
  FFile.CreateInternalFile(SystemSessionID);
  FEntries.clear();
  FImageLoaded = false;
  return FFile.StartPageNo();
}

void TKDXTableListFile::OpenTableListFile(int32_t StartPageNo) {
  if (FFile.IsOpen()) throw EKDXException(30393, "Table list file already opened.");
  FFile.OpenInternalFile(StartPageNo);
}

void TKDXTableListFile::LoadTableList() {
  std::vector<uint8_t> bytes = FFile.ReadWholeFile(SystemSessionID, true);
  // Every table open reads the list again; nearly always it is unchanged,
  // and the same bytes give the same entries.
  if (FImageLoaded && bytes == FImage) return;
  std::vector<TKDXTableEntry> entries;
  for (size_t i = 0; i + EntrySize <= bytes.size(); i += EntrySize) {
    const uint8_t* e = &bytes[i];
    // Every table has a name: an entry without one is damage, reported as
    // such rather than handed on as a table no one can name.
    if (e[EntName] == 0) throw EKDXException(20237, "Invalid database format");
    entries.push_back({std::string(reinterpret_cast<const char*>(e + EntName + 1), e[EntName]),
                       GetInt32(e + EntObjectID), GetInt32(e + EntMetaData), GetInt32(e + EntMostUpdated),
                       GetInt32(e + EntLocks)});
  }
  FEntries = std::move(entries);
  FImage = std::move(bytes);
  FImageLoaded = true;
}

void TKDXTableListFile::SaveTableList() { WriteEntries(FEntries); }

void TKDXTableListFile::WriteEntries(const std::vector<TKDXTableEntry>& Entries) {
  std::vector<uint8_t> bytes(Entries.size() * EntrySize);
  for (size_t i = 0; i < Entries.size(); ++i) {
    uint8_t* e = &bytes[i * EntrySize];
    const TKDXTableEntry& entry = Entries[i];
    e[EntName] = static_cast<uint8_t>(entry.Name.size());
    std::memcpy(e + EntName + 1, entry.Name.data(), entry.Name.size());
    PutInt32(e + EntObjectID, entry.ObjectID);
    PutInt32(e + EntMetaData, entry.MetaDataPage);
    PutInt32(e + EntMostUpdated, entry.MostUpdatedPage);
    PutInt32(e + EntLocks, entry.LocksPage);
  }
  FFile.WriteFile(SystemSessionID, bytes.data(), 0, caNone, static_cast<int32_t>(bytes.size()));
}

void TKDXTableListFile::Replace(std::vector<TKDXTableEntry> Changed) {
  WriteEntries(Changed);
  FEntries = std::move(Changed);
  FImageLoaded = false;
}

int32_t TKDXTableListFile::Find(const std::string& Name) const {
  // Entries hold their names already cut: only the wanted name is.
  const std::string_view wanted(Name.data(), TableListNameLength(Name));
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameTextA(FEntries[i].Name, wanted)) return static_cast<int32_t>(i);
  return -1;
}

void TKDXTableListFile::AddTable(int32_t ObjectID, const std::string& Name, int32_t MetaDataPage,
                                 int32_t MostUpdatedPage, int32_t LocksPage) {
  LoadTableList();
  if (Find(Name) >= 0) RaiseTableExists(Name);
  std::vector<TKDXTableEntry> changed = FEntries;
  changed.push_back({TableListName(Name), ObjectID, MetaDataPage, MostUpdatedPage, LocksPage});
  Replace(std::move(changed));
}

void TKDXTableListFile::DeleteTable(const std::string& Name) {
  LoadTableList();
  const int32_t at = Find(Name);
  if (at < 0) throw EKDXException::CreateFmt(30405, "Table '%s' not exists.", {Name});
  std::vector<TKDXTableEntry> changed = FEntries;
  changed.erase(changed.begin() + at);
  Replace(std::move(changed));
}

void TKDXTableListFile::RenameTable(const std::string& Name, const std::string& NewName) {
  LoadTableList();
  const int32_t at = Find(Name);
  if (at < 0) throw EKDXException::CreateFmt(30397, "Table '%s' not exists.", {Name});
  // Two entries of one name would make the second table unreachable.
  const int32_t taken = Find(NewName);
  if (taken >= 0 && taken != at) RaiseTableExists(NewName);
  std::vector<TKDXTableEntry> changed = FEntries;
  changed[at].Name = TableListName(NewName);
  Replace(std::move(changed));
}

void TKDXTableListFile::GetTable(const std::string& Name, int32_t& ObjectID, int32_t& MetaDataPage,
                                 int32_t& MostUpdatedPage, int32_t& LocksPage) const {
  const int32_t at = Find(Name);
  if (at < 0) throw EKDXException::CreateFmt(30396, "Table '%s' not exists.", {Name});
  const TKDXTableEntry& e = FEntries[at];
  ObjectID = e.ObjectID;
  MetaDataPage = e.MetaDataPage;
  MostUpdatedPage = e.MostUpdatedPage;
  LocksPage = e.LocksPage;
}

bool TKDXTableListFile::TableExists(const std::string& Name) const { return Find(Name) >= 0; }

void TKDXTableListFile::GetTablesList(std::vector<std::string>& List) {
  LoadTableList();
  List.clear();
  for (const TKDXTableEntry& e : FEntries) List.push_back(e.Name);
}

}  // namespace orrivane
