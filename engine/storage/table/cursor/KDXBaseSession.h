// TKDXBaseSession: one client's connection to one database, and the named
// objects a session keeps for itself (the last autoinc value issued per
// field, which LASTAUTOINC reads).
//
// The session owns its named objects. TKDXLocalSession implements the
// abstract operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

// Fixed at construction: the session replaces an object rather than
// changing it (AddNamedObject).
class TKDXSessionNamedObject {
 public:
  explicit TKDXSessionNamedObject(int32_t ObjectID, std::string Name = "")
      : FObjectID(ObjectID), FName(std::move(Name)) {}
  virtual ~TKDXSessionNamedObject() = default;

  // -1 for an object known by its name alone.
  int32_t ObjectID() const { return FObjectID; }
  // At most 255 characters (a length-prefixed string).
  const std::string& Name() const { return FName; }

 private:
  int32_t FObjectID;
  std::string FName;
};

// The last autoinc value this session obtained for the field ObjectID.
class TKDXSessionNamedObjectSequenceValue : public TKDXSessionNamedObject {
 public:
  explicit TKDXSessionNamedObjectSequenceValue(int32_t ObjectID, int64_t Value = 0)
      : TKDXSessionNamedObject(ObjectID), FValue(Value) {}

  int64_t Value() const { return FValue; }

 private:
  int64_t FValue;
};

class TKDXBaseSession {
 public:
  TKDXBaseSession() = default;
  virtual ~TKDXBaseSession() = default;
  TKDXBaseSession(const TKDXBaseSession&) = delete;
  TKDXBaseSession& operator=(const TKDXBaseSession&) = delete;

  // ---- virtual operations ----
  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool Value) = 0;
  virtual bool GetSkipPageOwnerCheck() = 0;
  virtual void SetSkipPageOwnerCheck(bool Value) = 0;
  virtual void CreateDatabase() = 0;
  // Slots 5 and 6 have no name and no use; they are left out.
  virtual void GetTablesList(TKDXStringList& List) = 0;
  virtual bool TableExists(const std::string& TableName) = 0;
  // Replaces the object of the same id (or, for id -1, of the same name)
  // and takes ownership of Obj.
  virtual void AddNamedObject(std::unique_ptr<TKDXSessionNamedObject> Obj);
  // First object whose name equals Name ignoring case, or nullptr.
  virtual TKDXSessionNamedObject* FindNamedObjectByName(const std::string& Name);
  virtual TKDXSessionNamedObject* FindNamedObjectByID(int32_t ObjectID);
  // Frees the object of that id, if any.
  virtual void DeleteNamedObject(int32_t ObjectID);
  virtual void StartTransaction() = 0;
  virtual void Commit(bool Flush) = 0;
  virtual void Rollback() = 0;
  virtual void FlushBuffers() = 0;
  int32_t NamedObjectCount() const { return static_cast<int32_t>(FNamedObjects.size()); }

  // ---- the transaction's state ----
  bool InTransaction() const { return FInTransaction; }
  // A record change inside the transaction failed part-way and left pages
  // that nothing may commit: the transaction can only roll back.
  bool TransactionFailed() const { return FTransactionFailed; }
  // A transaction starts and ends (committed or rolled back) with no
  // failed change; a failed change marks the one running.
  void EnterTransaction() {
    FInTransaction = true;
    FTransactionFailed = false;
  }
  void LeaveTransaction() {
    FInTransaction = false;
    FTransactionFailed = false;
  }
  void MarkTransactionFailed() { FTransactionFailed = true; }

  // Whether opening the database found an interrupted commit or an old
  // format.
  bool RepairNeeded() const { return FRepairNeeded; }
  void SetRepairNeeded(bool Value) { FRepairNeeded = Value; }

  // ---- what the session connects to, and how ----
  // "MEMORY" and "TEMP" name the special databases.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(std::string Value) { FDatabaseName = std::move(Value); }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(std::string Value) { FDatabaseFileName = std::move(Value); }
  // -1 until connected; the database data sets it when the session joins.
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t Value) { FSessionID = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(std::string Value) { FSessionName = std::move(Value); }

 private:
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  int32_t FSessionID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FMaxConnections = 0;
  bool FMultiUser = false;
  std::string FSessionName;
  bool FInTransaction = false;
  bool FTransactionFailed = false;
  std::vector<std::unique_ptr<TKDXSessionNamedObject>> FNamedObjects;
  bool FRepairNeeded = false;
};

}  // namespace orrivane
