// TKDXSystemDirectory: where the database's other system files start. It is
// a transacted internal file (page type ptFileSystemDirectory) whose first
// page is always page 2 of the database, holding an array of 5-byte
// entries, rewritten whole:
//   0  UInt8  file type: 1 table list, 2 sessions file
//   1  Int32  start page of that file
// It changes only in the system session's transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/sysfile/KDXInternalTransactedFile.h"

namespace orrivane {

class TKDXSystemDirectory {
 public:
  static constexpr int32_t SystemDirectoryPageNo = 2;
  static constexpr int32_t EntrySize = 5;
  // File types of the entries.
  static constexpr uint8_t TableListFile = 1;
  static constexpr uint8_t SessionsFile = 2;

  // PageManager is not owned.
  explicit TKDXSystemDirectory(TKDXPageManager& PageManager);

  // Makes the empty directory in the system session; 30392 when its page
  // is not page 2 (the database was not new).
  void CreateSystemDirectory();
  // Opens the directory on page 2 and reads its entries.
  void OpenSystemDirectory();
  // Writes every entry, uncompressed, in the system session.
  void SaveSystemDirectory();
  void AddEntry(uint8_t FileType, int32_t StartPageNo);
  // The start page of the first entry of that type, -1 when none.
  int32_t FindEntry(uint8_t FileType) const;

 private:
  struct TKDXEntry {
    uint8_t FileType;
    int32_t StartPageNo;
  };
  TKDXInternalDBTransactedAccessFile FFile;
  std::vector<TKDXEntry> FEntries;
};

}  // namespace orrivane
