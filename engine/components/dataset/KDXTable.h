// TKDXTable: the dataset of one stored table, named by TableName in the
// database named DatabaseName. It reads the table in the order of the index
// named IndexName, or of the index IndexFieldNames finds (none: the order
// of storage), follows a master dataset through a key range, and changes
// the table's structure (KDXTableStructure.cpp), and imports, copies,
// restructures and repairs whole tables (KDXTableCopy.h).
//
// Key ranges: SetRangeStart / SetRangeEnd put the dataset in key state, in
// which field values go to the range's start or end key (only index fields
// may be set); Post keeps the key, Cancel restores the one before; then
// ApplyRange shows only the records between the keys, CancelRange all.
//
// Exists reports whether the table exists: false when DatabaseName is empty
// or no database can be opened for it. An error of the opened database's
// check is not an answer and passes on (a caller that creates a missing
// table must not take a failed check for a missing table). CreateTable
// refuses a table that exists unless asked to replace it.
//
// Errors besides those of TKDXDataSet (dataset errors unless a code is
// given): "Missing TableName property", "Field index out of range",
// "Cannot access index field '%s'", "Circular datalinks are not allowed",
// and those of the structure operations (see there).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/components/dataset/KDXExportToSqlOptions.h"
#include "engine/components/session/KDXOperationEvents.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

// How TKDXTable::CopyTable copies (KDXTableCopy.h).
struct TKDXCopyTableOptions {
  int32_t MaxPercent = 100;  // progress is reported from MinPercent up to MaxPercent
  int32_t MinPercent = 0;
  bool CopyIndexes = true;
  bool Overwrite = false;     // replace a table of the new name
  bool IgnoreErrors = false;  // log errors and go on
  TSecret Password{};         // of the target database file
  // The target database file, "MEMORY" for the in-memory database, or ""
  // for the table's own database.
  std::string TargetDatabaseFile{};
};

class TKDXTable : public TKDXDataSet {
 public:
  explicit TKDXTable(TKDXComponent* Owner = nullptr);
  ~TKDXTable() override;

  const std::string& TableName() const { return FTableName; }
  // Only while closed ("Cannot perform this operation on an open dataset").
  void SetTableName(const std::string& Value);
  // The current index by name; empty while chosen by fields.
  std::string IndexName() const { return FIndexByFields ? std::string() : FIndexChoice; }
  void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
  // The current index by its fields (';'-separated); empty while by name.
  std::string IndexFieldNames() const { return FIndexByFields ? FIndexChoice : std::string(); }
  void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, true); }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  // Keeps a temporary table's rows (and a table's sort indexes) in memory
  // when the database component is one the session made itself; an
  // explicit component decides by its DisableTempFiles.
  bool TemporaryInMemory() const { return FTemporaryInMemory; }
  void SetTemporaryInMemory(bool Value) { FTemporaryInMemory = Value; }
  const TKDXExportToSqlOptions& ExportToSqlOptions() const { return FExportToSqlOptions; }
  TKDXExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }

  // Whether the table exists in its database (false without DatabaseName).
  // Errors pass on.
  bool Exists();

  // The master: the detail shows the records whose current index's leading
  // fields equal the master's MasterFields, and new records take them.
  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink.SetFieldNames(Value); }
  TDataSource* GetDataSource() const override { return MasterSource(); }

  // ---- ranges ---------------------------------------------------------------
  void SetRangeStart();
  void SetRangeEnd();
  void ApplyRange();
  void CancelRange();
  // The number of the current index's leading fields a key holds; 0 = all.
  void SetKeyFieldCount(int32_t Count);
  // Whether the range's start or end key excludes its own value.
  void SetKeyExclusive(bool Value);

  int64_t GetLastAutoincValue(const std::string& FieldName);

  // ---- structure (KDXTableStructure.cpp) -------------------------------------
  // Creates the table from FieldDefs and IndexDefs (or AdvFieldDefs and
  // AdvIndexDefs when those are given). An existing table raises 30395
  // "Cannot create table. Table '%s' already exists" unless Replace.
  void CreateTable(bool Replace = false);
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& NewName);
  void RenameField(const std::string& OldName, const std::string& NewName);
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                const std::string& DescFields = "", const std::string& CaseInsFields = "");
  void DeleteIndex(const std::string& Name);

  // ---- whole tables (KDXTableCopy.cpp; contracts in KDXTableCopy.h) -------
  bool ImportTable(TDataSet& Source, std::string& ErrorLog, const TIndexDefs* IndexDefinitions = nullptr);
  bool CopyTable(const std::string& NewTableName, std::string& ErrorLog, const TKDXCopyTableOptions& Options,
                 bool& Continue);
  bool RestructureTable(std::string& ErrorLog);
  void RepairTable();

  void SetBeforeCopy(TKDXDataSetNotifyEvent Handler) { FBeforeCopy = std::move(Handler); }
  void SetAfterCopy(TKDXDataSetNotifyEvent Handler) { FAfterCopy = std::move(Handler); }
  void SetBeforeImport(TKDXDataSetNotifyEvent Handler) { FBeforeImport = std::move(Handler); }
  void SetAfterImport(TKDXDataSetNotifyEvent Handler) { FAfterImport = std::move(Handler); }
  void SetBeforeRestructure(TKDXDataSetNotifyEvent Handler) { FBeforeRestructure = std::move(Handler); }
  void SetAfterRestructure(TKDXDataSetNotifyEvent Handler) { FAfterRestructure = std::move(Handler); }
  void SetOnCopyProgress(TKDXProgressEvent Handler) { FOnCopyProgress = std::move(Handler); }
  void SetOnImportProgress(TKDXProgressEvent Handler) { FOnImportProgress = std::move(Handler); }
  void SetOnRestructureProgress(TKDXProgressEvent Handler) { FOnRestructureProgress = std::move(Handler); }

  // ---- data-provider hooks (KDXTableProvider.cpp) ------------------------
  const std::string& PSGetTableName() const { return FTableName; }
  // A non-empty Text becomes the table name.
  void PSSetCommandText(const std::string& Text);
  // The index definitions with any of the options Types (all with 0).
  std::vector<TIndexDef> PSGetIndexDefs(TIndexOptions Types);
  // The order rows come in: the current index when all its fields exist,
  // else the first primary index whose fields exist, else the first unique
  // one; nullopt when none fits.
  std::optional<TIndexDef> PSGetDefaultOrder() override;
  // The fields identifying a row: those of the first unique index whose
  // fields all exist, else every field (';'-separated); empty without a
  // table.
  std::string PSGetKeyFields();
  // The dataset reset, then with parameters the range of the current index
  // from their values (a named parameter sets the field of its name, an
  // unnamed one the index field of its position), the table opened for it;
  // without parameters the range cancelled.
  void PSSetParams(const TParams& Params);

  void Post() override;
  void Cancel() override;

 protected:
  std::unique_ptr<TKDXCursor> CreateCursor() override;
  void AfterCursorOpen() override;
  void DoOnNewRecord() override;
  void UpdateIndexDefs() override;
  void InternalInitFieldDefs() override;
  uint8_t* KeyBuffer() override { return FEditKey; }

 private:
  // A cursor on the table, not yet open (Writable: for a structure change).
  bool FExclusive = false;
  bool FTemporaryInMemory = false;
  TKDXExportToSqlOptions FExportToSqlOptions;
  TKDXDataSetNotifyEvent FBeforeCopy, FAfterCopy, FBeforeImport, FAfterImport, FBeforeRestructure, FAfterRestructure;
  TKDXProgressEvent FOnCopyProgress, FOnImportProgress, FOnRestructureProgress;
  std::unique_ptr<TKDXCursor> MakeCursor(bool Writable);
  // The cursor of the open dataset or a temporary one for a structure change.
  void CheckTableName() const;
  void SetIndex(const std::string& Value, bool ByFields);
  // The index name the choice stands for ("" for none).
  std::string ResolveIndex();
  // Key buffers.
  void EditKey(std::vector<uint8_t>& Key);
  void ApplyKeysToCursor(bool Force);
  void MasterChanged();
  void MasterDisabled();
  TField& IndexField(int32_t Index);
  // Runs Operation holding the database under Flag.
  void WithDatabase(TKDXDatabaseFlag Flag, const std::function<void()>& Run);
  void CheckNotInTransaction(int32_t Code, const char* Operation);
  // 10032 "Dataset is in read only mode" when the database was opened, or
  // granted, read-only: a structure change is refused before the engine
  // starts on the file, which it cannot write, and before this process's
  // view of the table changes.
  void CheckDatabaseWritable();
  // The before, progress and after steps of a whole-table operation: the
  // user's events, else the wait dialog (KDXTableCopy.cpp).
  enum class TOperation : uint8_t { Copy, Import, Restructure };
  void BeginOperation(TOperation Kind);
  void OperationProgress(TOperation Kind, int32_t Percent, bool& Continue);
  void EndOperation(TOperation Kind);
  bool Quiet();
  // The table lives in the temporary database "TEMP".
  bool InTemporaryDatabase() const;
  // Whether every field of the ';'-separated list Fields is defined.
  bool FieldsExist(const std::string& Fields);
  // Restructure's steps.
  void RestoreFormerName(const std::string& FormerName);

  std::string FTableName;
  std::string FIndexChoice;
  bool FIndexByFields = false;
  TMasterDataLink FMasterLink;
  // Key buffers: the range's start and end, what the cursor was given last
  // and a copy of the key being edited; each a record buffer whose trailer
  // holds the key-set byte, the exclusive byte and an Int32 field count.
  std::vector<uint8_t> FRangeStart, FRangeEnd, FGivenStart, FGivenEnd, FKeyCopy;
  uint8_t* FEditKey = nullptr;
  // The next cursor lets the engine check and rebuild the table (repair).
  bool FRepairOnOpen = false;
  TKDXOperationWait FWait;  // of a running whole-table operation
};

}  // namespace orrivane
