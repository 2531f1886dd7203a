// TKDXLocalSession: a session of this process, connected to the database
// data that the whole process shares for its database: the in-memory
// database "MEMORY", the temporary database "TEMP", or a disk database file.
//
// Sessions share a database data when:
//   DatabaseName is exactly "MEMORY" / "TEMP": the database data of that
//     name (any letter case);
//   otherwise: a disk database data of the same file (compared by file
//     identity, so two names of one file share and two files whose names
//     differ only in letter case do not) under the same session name
//     (compared upper-cased).
// The first connect to a disk database makes its database data (which opens
// the file); the last disconnect frees it.
//
// The password is compared with the open database's before the session
// joins it, is never copied back out of the database data, and every copy
// the session holds is wiped once it is no longer needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/file/KDXDatabaseHeader.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"

namespace orrivane {

class TKDXDatabaseData;
class TKDXDiskDatabaseData;

class TKDXLocalSession : public TKDXBaseSession {
 public:
  TKDXLocalSession() = default;
  // Disconnects (errors are dropped) and wipes the password.
  ~TKDXLocalSession() override;

  bool GetConnected() override { return FDatabaseData != nullptr; }
  // Connect: 20298 "Database password is invalid." when the open database
  // is encrypted and the password differs (the session then stays out of
  // it). After connecting, the session's password text is wiped; ReadOnly,
  // and for a disk database PageSize, ExtentSize, MaxConnections and the
  // cipher id, are the database's.
  void SetConnected(bool Value) override;
  bool GetSkipPageOwnerCheck() override;
  void SetSkipPageOwnerCheck(bool Value) override;
  // 20092 "Cannot create database. Database is already open" when this
  // process has it open under this session name; the new file is left
  // closed.
  void CreateDatabase() override;
  // The tables of this session's database (its database data is looked up,
  // or made and registered, without connecting).
  void GetTablesList(TKDXStringList& List) override;
  bool TableExists(const std::string& TableName) override;
  void StartTransaction() override;
  // 20229 "Database is not within a transaction. Cannot perform operation"
  // outside a transaction; a commit or rollback that raises leaves the
  // transaction open.
  void Commit(bool Flush) override;
  void Rollback() override;
  void FlushBuffers() override;

  // Connected to a disk database: cuts the free pages at the end of its
  // file. Nothing otherwise.
  void TruncateDatabaseFile();
  // Connected to a disk database: the error of the first write to its file
  // that failed since the file was opened (TKDXDatabaseFile::WriteFailure);
  // 0 when none did, and for other databases.
  int StorageWriteFailure() const;

  // The password for the next connect (the database component gives it
  // before connecting). The text is never handed back out.
  void SetPassword(std::string_view Text, TKDXCipherId Cipher = 0) {
    FPassword.Password = Text;
    FPassword.CipherId = Cipher;
  }
  // Whether the session still holds password text: connecting wipes it.
  bool HoldsPassword() const { return !FPassword.Password.empty(); }
  // The cipher of the connected database (not secret; the text stays here).
  TKDXCipherId CipherId() const { return FPassword.CipherId; }

  // Shared; nullptr while disconnected.
  TKDXDatabaseData* DatabaseData() const { return FDatabaseData; }
  // Joins the session to Database (nullptr: leaves it) without the registry
  // and without connecting: for a caller that keeps a database data of its
  // own and connects the session to it itself.
  void AttachDatabaseData(TKDXDatabaseData* Database) { FDatabaseData = Database; }
  // For a database this session creates.
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t ExtentSize() const { return FExtentSize; }
  void SetExtentSize(int32_t Value) { FExtentSize = Value; }
  // False: the database file, when this session is the first to open it in
  // the process, is never read through a mapping (the environment may turn
  // mapped reads off as well).
  bool MappedReads() const { return FMappedReads; }
  void SetMappedReads(bool Value) { FMappedReads = Value; }

 private:
  TKDXDatabaseData* FDatabaseData = nullptr;
  TKDXPassword FPassword;
  int32_t FPageSize = 4096;
  int32_t FExtentSize = 8;
  bool FMappedReads = true;

  bool Matches(TKDXDatabaseData& Database) const;
  // The first matching database data of the registry, or nullptr.
  TKDXDatabaseData* FindDatabaseData() const;
  // FindDatabaseData, else a new disk database data with this session's
  // settings, registered.
  TKDXDatabaseData* FindOrCreateDatabaseData();
  TKDXDiskDatabaseData* Disk() const;
  void CheckTransaction() const;
};

}  // namespace orrivane
