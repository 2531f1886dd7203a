// A cursor whose every storage operation raises: the base of the test
// cursors that exercise what lies beside the cursor (table data, managers,
// expressions) and override only the few operations they need.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane::testing {

// Each override here throws std::logic_error through Unused, so a test subclass overrides only the
// operations its code path reaches, and any other call ends the test with an exception instead of
// touching storage; the environment accessor is the one member that answers normally.
class StubCursor : public TKDXCursor {
 public:
  void CreateTable(const TKDXFieldDefs&, const TKDXIndexDefs&, const TKDXConstraintDefs&) override { Unused(); }
  void DeleteTable() override { Unused(); }
  void EmptyTable() override { Unused(); }
  // The overrides that return a value need no return statement because Unused is marked noreturn;
  // a subclass that overrides one of them must return a real value.
  bool EmptyOpenTable() override { Unused(); }
  void RenameTable(const std::string&) override { Unused(); }
  void InitFieldDefs() override { Unused(); }
  void OpenTable() override { Unused(); }
  void CloseTable() override { Unused(); }
  void Lock() override { Unused(); }
  void Unlock() override { Unused(); }
  bool LockTable(uint8_t, int32_t, int32_t, bool) override { Unused(); }
  bool UnlockTable(uint8_t, bool) override { Unused(); }
  void AddIndex(const TKDXIndexDef&) override { Unused(); }
  void DeleteIndex(const std::string&) override { Unused(); }
  void DeleteAllIndexes() override { Unused(); }
  void GetIndexForFields(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&, bool&,
                         std::string&) override {
    Unused();
  }
  bool IndexExistsForFields(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&) override { Unused(); }
  void CopyFieldToCursor(int32_t, bool, int32_t, TKDXCursor&) override { Unused(); }
  void InitRecord(uint8_t*, bool) override { Unused(); }
  int64_t GetRecordCount() override { Unused(); }
  uint8_t GetRecord(TKDXGetRecordMode) override { Unused(); }
  bool VisitKeyRows(int32_t, uint8_t*, const std::function<void(const TKDXRecordID&)>&) override { Unused(); }
  // The operating system's: expressions bound to a stub read the real clock.
  const TEnv& Env() override { return FEnv; }
  // Sleeping throws too, so a test that reaches a lock wait gets the exception rather than a real
  // pause.
  void SleepOutsideLock(uint32_t) override { Unused(); }
  void SetRecNo(int64_t) override { Unused(); }
  int64_t GetRecNo() override { Unused(); }
  void First() override { Unused(); }
  void Last() override { Unused(); }
  void Insert() override { Unused(); }
  void Edit() override { Unused(); }
  void Cancel(bool) override { Unused(); }
  void Post(bool) override { Unused(); }
  void Delete() override { Unused(); }
  void SetIndexFieldNames(const TKDXStringList&, const TKDXStringList&, const TKDXStringList&) override { Unused(); }
  void SetFilter(const std::string&, bool, bool) override { Unused(); }
  void CancelFilter() override { Unused(); }
  bool Locate(const std::string&, const Variant&, bool, bool) override { Unused(); }
  bool GotoSearchKey(int32_t) override { Unused(); }
  bool LocateByComparison(const std::string&, uint8_t, const TKDXVariant&) override { Unused(); }
  TKDXStream* OpenBLOB(int32_t, uint8_t, TKDXBLOBRecord) override { Unused(); }
  void CloseBLOB(int32_t) override { Unused(); }
  void FreeBLOBStreams(bool) override { Unused(); }
  int64_t GetLastAutoincValue(int32_t) override { Unused(); }
  void BeginBatchUpdate() override { Unused(); }
  void CommitBatchUpdate() override { Unused(); }
  void RollbackBatchUpdate() override { Unused(); }
  bool CheckConstraints(bool) override { Unused(); }
  // Opening a sibling throws as well, so a test whose code opens a second cursor on the same table
  // data must supply its own override.
  std::unique_ptr<TKDXCursor> OpenSibling(TKDXTableData&) override { Unused(); }

 protected:
  // Protected and static so that subclasses can call it for further operations they leave
  // unimplemented.
  [[noreturn]] static void Unused() { throw std::logic_error("not used by this test"); }

 private:
  // Built from TEnv::System() when the cursor is made; the environment accessor hands out a
  // reference to this member, which stays valid as long as the cursor lives.
  TEnv FEnv = TEnv::System();
};

}  // namespace orrivane::testing
