// TKDXTableListFile: the catalogue of the database's tables. It is a
// transacted internal file (page type ptTableList), never compressed,
// changed only through the system session, holding an array of 272-byte
// entries in the order the tables were created (a deleted entry closes the
// gap), rewritten whole by every change:
//   0    UInt8 + 255 bytes  table name: length, then the UTF-8 bytes
//                           (unused bytes zero)
//   256  Int32              object id of the table
//   260  Int32              start page of its TableMetaData file
//   264  Int32              start page of its TableMostUpdated file
//   268  Int32              start page of its TableLocks file
// Names are compared case-insensitively; a name longer than 255 bytes is
// kept as its first 255 (never cutting a character in two), and is looked
// up the same way.
//
// Every change first loads the list again and ends by writing it, so that
// it is applied to the catalogue as it stands in the file, changes other
// processes committed included. Callers hold the catalogue lock (byte
// B + 359) from before the change until the system session commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/sysfile/KDXInternalTransactedFile.h"

namespace orrivane {

class TKDXTableListFile {
 public:
  static constexpr int32_t EntrySize = 272;
  static constexpr int32_t MaxNameLength = 255;

  // PageManager is not owned.
  explicit TKDXTableListFile(TKDXPageManager& PageManager);
  TKDXTableListFile(const TKDXTableListFile&) = delete;
  TKDXTableListFile& operator=(const TKDXTableListFile&) = delete;

  // Makes an empty list in the system session, keeps it open and returns
  // its start page.
  int32_t CreateTableListFile();
  // 30393 when a list is already open.
  void OpenTableListFile(int32_t StartPageNo);
  // Replaces the list in memory by the one in the file (revalidated).
  void LoadTableList();
  // Writes the list in memory to the file.
  void SaveTableList();

  // 30395 when the name is taken.
  void AddTable(int32_t ObjectID, const std::string& Name, int32_t MetaDataPage, int32_t MostUpdatedPage,
                int32_t LocksPage);
  // 30405 for an unknown name.
  void DeleteTable(const std::string& Name);
  // 30397 for an unknown name; 30395 when NewName belongs to another table.
  void RenameTable(const std::string& Name, const std::string& NewName);

  // Lookups in the list as last loaded or changed. 30396 for an unknown name.
  void GetTable(const std::string& Name, int32_t& ObjectID, int32_t& MetaDataPage, int32_t& MostUpdatedPage,
                int32_t& LocksPage) const;
  bool TableExists(const std::string& Name) const;
  // Loads the list, then fills List with the names in order.
  void GetTablesList(std::vector<std::string>& List);

 private:
  struct TKDXTableEntry {
    std::string Name;  // at most 255 bytes
    int32_t ObjectID, MetaDataPage, MostUpdatedPage, LocksPage;
  };
  // The index of the entry of that name, -1 when none.
  int32_t Find(const std::string& Name) const;
  void WriteEntries(const std::vector<TKDXTableEntry>& Entries);
  // Writes the changed list and only then takes it as the list in memory:
  // a change that cannot be written leaves the list as it was.
  void Replace(std::vector<TKDXTableEntry> Changed);

  TKDXInternalDBTransactedAccessFile FFile;
  std::vector<TKDXTableEntry> FEntries;
  // The file's bytes FEntries were read from, while FImageLoaded: a load
  // that reads the same bytes keeps the entries. A change made here drops
  // it, since the entries then no longer come from a read.
  std::vector<uint8_t> FImage;
  bool FImageLoaded = false;
};

// Name cut to at most 255 bytes, ending on a whole UTF-8 character.
std::string TableListName(const std::string& Name);

}  // namespace orrivane
