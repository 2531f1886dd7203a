// Test doubles under the B-tree and table tests: a page store in memory
// (every page kept, page size chosen by the test so that a few entries fill
// a page) and a record manager over a map of record buffers.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/record/KDXRecordManager.h"

namespace orrivane::testing {

class MemoryPageStore : public TKDXPageManager {
 public:
  explicit MemoryPageStore(uint16_t PageSize, int32_t CacheCapacity = 64)
      : TKDXPageManager(TEnv::System(), PageSize, DiskPageHeaderSize, CacheCapacity) {}

  void AllocatePage(TKDXPage& Page) override {
    if (++Allocations == FailAllocationAt) throw EKDXException(12345, "Injected allocation fault");
    Page.SetPageNo(NextNo++);
    Page.AllocBuffer();
  }
  void FreePage(int32_t PageNo) override { Stored.erase(PageNo); }
  void ReadPage(TKDXPage& Page) override {
    auto it = Stored.find(Page.PageNo());
    if (it == Stored.end()) throw EKDXException(20186, "Invalid page number");
    Page.AllocBuffer();
    std::memcpy(Page.GetHeader(), it->second.data(), it->second.size());
  }
  void WritePage(TKDXPage& Page) override {
    Stored[Page.PageNo()].assign(Page.GetHeader(), Page.GetHeader() + PageSize());
  }
  TKDXPageHandle GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) override {
    if (CountAsked) Asked.push_back(PageNo);
    return TKDXPageManager::GetPage(SessionID, PageNo, Revalidate, PageType);
  }
  // The data area (after the page header) of a committed page.
  std::vector<uint8_t> Data(int32_t PageNo) const {
    const auto& bytes = Stored.at(PageNo);
    return std::vector<uint8_t>(bytes.begin() + HeaderSize(), bytes.end());
  }

  int32_t NextNo = 1;
  std::map<int32_t, std::vector<uint8_t>> Stored;
  // Allocations so far; the one numbered FailAllocationAt raises 12345.
  int32_t Allocations = 0;
  int32_t FailAllocationAt = -1;
  // The pages asked for while CountAsked, in order: what a change reads.
  bool CountAsked = false;
  std::vector<int32_t> Asked;
};

// Records by identifier; storage order is identifier order.
class MapRecordManager : public TKDXBaseRecordManager {
 public:
  explicit MapRecordManager(int32_t BufferSize) : FBufferSize(BufferSize) {}

  void GetRecord(int32_t, TKDXNavigationInfo& Navigation) override {
    auto it = Records.end();
    if (Navigation.Mode == grmCurrent) {
      it = Records.find(Key(Navigation.RecordID));
    } else if (Navigation.Mode == grmNext) {
      it = Navigation.Bof ? Records.begin() : Records.upper_bound(Key(Navigation.RecordID));
    } else if (!Records.empty()) {
      it = Navigation.Eof ? Records.end() : Records.lower_bound(Key(Navigation.RecordID));
      it = it == Records.begin() ? Records.end() : std::prev(it);
    }
    if (it == Records.end()) {
      Navigation.Result = Navigation.Mode == grmCurrent ? nrNotFound : (Navigation.Mode == grmNext ? nrEOF : nrBOF);
      return;
    }
    Navigation.RecordID = {static_cast<int32_t>(it->first >> 16), static_cast<uint16_t>(it->first & 0xFFFF)};
    Navigation.Bof = Navigation.Eof = 0;
    Navigation.Result = nrFound;
    if (Navigation.RecordBuffer) std::memcpy(Navigation.RecordBuffer, it->second.data(), FBufferSize);
  }

  static int64_t Key(const TKDXRecordID& ID) { return (static_cast<int64_t>(ID.PageNo) << 16) | ID.SlotNo; }
  void Put(const TKDXRecordID& ID, const uint8_t* Buffer) {
    Records[Key(ID)].assign(Buffer, Buffer + FBufferSize);
    SetRecordCount(static_cast<int64_t>(Records.size()));
    CountChange();
  }
  void Remove(const TKDXRecordID& ID) {
    Records.erase(Key(ID));
    SetRecordCount(static_cast<int64_t>(Records.size()));
    CountChange();
  }

  std::map<int64_t, std::vector<uint8_t>> Records;

 private:
  int32_t FBufferSize;
};

}  // namespace orrivane::testing
