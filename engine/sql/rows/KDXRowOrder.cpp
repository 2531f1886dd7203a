#include "engine/sql/rows/KDXRowOrder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/foundation/stream/KDXTemporaryStream.h"
#include "engine/foundation/value/KDXValueLoad.h"

namespace orrivane {

namespace {

// The codes of a temporary stream that cannot be read or written, as for
// the spilled pages of temporary tables.
constexpr int32_t kSpillReadCode = 10396;
constexpr int32_t kSpillWriteCode = 10397;
// Bytes a run or the merged stream is read and written by at a time.
constexpr size_t kBlockBytes = size_t{64} << 10;
// A record reference as a run keeps it.
constexpr size_t kRecordIDBytes = sizeof(int32_t) + sizeof(uint16_t);

void PutRecordID(uint8_t* To, const TKDXRecordID& ID) {
  std::memcpy(To, &ID.PageNo, sizeof ID.PageNo);
  std::memcpy(To + sizeof ID.PageNo, &ID.SlotNo, sizeof ID.SlotNo);
}

TKDXRecordID GetRecordID(const uint8_t* From) {
  TKDXRecordID id;
  std::memcpy(&id.PageNo, From, sizeof id.PageNo);
  std::memcpy(&id.SlotNo, From + sizeof id.PageNo, sizeof id.SlotNo);
  return id;
}

}  // namespace

// Entries of a fixed size written one after another to a temporary stream,
// and read back in blocks, in order or at any position.
class TKDXRowOrder::TEntryStream {
 public:
  TEntryStream(FileSystem& Files, size_t EntrySize)
      : FStream(std::make_unique<TKDXTemporaryStream>(Files)),
        FEntrySize(EntrySize),
        FBlockEntries(std::max<size_t>(1, kBlockBytes / EntrySize)) {}

  void Append(const uint8_t* Entry) {
    FBlock.insert(FBlock.end(), Entry, Entry + FEntrySize);
    ++FCount;
    if (FBlock.size() >= FBlockEntries * FEntrySize) Flush();
  }
  void Flush() {
    if (FBlock.empty()) return;
    WriteStreamChecked(FBlock.data(), static_cast<int32_t>(FBlock.size()), *FStream, kSpillWriteCode);
    FBlock.clear();
  }
  size_t Count() const { return FCount; }
  // The entry at Position, read with the block around it.
  const uint8_t* At(size_t Position) {
    const size_t first = Position / FBlockEntries * FBlockEntries;
    if (first != FBlockFirst || FBlock.empty()) {
      const size_t entries = std::min(FBlockEntries, FCount - first);
      FBlock.resize(entries * FEntrySize);
      SeekStreamChecked(*FStream, kSpillReadCode, static_cast<int64_t>(first * FEntrySize));
      ReadStreamChecked(FBlock.data(), static_cast<int32_t>(FBlock.size()), *FStream, kSpillReadCode);
      FBlockFirst = first;
    }
    return FBlock.data() + (Position - first) * FEntrySize;
  }

 private:
  std::unique_ptr<TKDXTemporaryStream> FStream;
  size_t FEntrySize;
  size_t FBlockEntries;
  size_t FCount = 0;
  std::vector<uint8_t> FBlock;  // entries on their way out, or the block read
  size_t FBlockFirst = 0;
};

TKDXRowOrder::TEntryBlocks::TEntryBlocks(size_t EntrySize)
    : FEntrySize(std::max<size_t>(EntrySize, 1)), FPerBlock(std::max<size_t>(1, kBlockBytes * 4 / FEntrySize)) {}

uint8_t* TKDXRowOrder::TEntryBlocks::Append() {
  // Every entry is written whole before it is read: a new block need not
  // be cleared first.
  if (FCount == FBlocks.size() * FPerBlock)
    FBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(FPerBlock * FEntrySize));
  return At(FCount++);
}

void TKDXRowOrder::TEntryBlocks::Clear() {
  std::vector<std::unique_ptr<uint8_t[]>>().swap(FBlocks);
  FCount = 0;
}

// One sorted run: entries of key number, key, stored-order number,
// reference and (copied) record bytes, and the merge's next entry.
struct TKDXRowOrder::TRun {
  TRun(FileSystem& Files, size_t EntrySize) : Entries(Files, EntrySize) {}
  TEntryStream Entries;
  size_t Next = 0;
};

TKDXRowOrder::TKDXRowOrder(const TKDXFieldDefs& Fields, const TKDXIndexDef& Def, const TOptions& Options)
    : FPrefix(TKDXKeyPart{}),
      FLimit(Options.Limit),
      FFiles(Options.Files),
      FMemoryBound(Options.MemoryBound),
      FInOrder(Options.InOrder),
      FKeys(0),
      FBuffers(0) {
  FKeyRef.Init(Def, Fields, nullptr);
  if (!FKeyRef.Parts().empty()) FPrefix = TKDXKeyPrefix(FKeyRef.Parts().front());
  FKeySize = static_cast<size_t>(FKeyRef.FullKeySize());
  FKeys = TEntryBlocks(FKeySize);
  FKey.resize(FKeySize);
  // A heap of Limit rows that fits the bound; a larger limit is a full
  // sort cut at the end.
  FBounded = FLimit >= 0 && static_cast<size_t>(FLimit) * (FKeySize + 32) <= FMemoryBound;
  // The bounded heap keeps references only: its few rows are read again.
  FCopyRecords = Options.CopyRecords && !FBounded;
  FRecordSize = FCopyRecords ? static_cast<size_t>(Options.RecordSize) : 0;
  FBuffers = TEntryBlocks(FRecordSize);
}

TKDXRowOrder::~TKDXRowOrder() = default;

int32_t TKDXRowOrder::CompareKeys(uint64_t PrefixA, const uint8_t* KeyA, uint64_t PrefixB, const uint8_t* KeyB) {
  if (PrefixA != PrefixB && (FInOrder || FPrefix.Decides())) return PrefixA < PrefixB ? -1 : 1;
  return FKeyRef.CompareKeysQuick(KeyA, KeyB);
}

bool TKDXRowOrder::ItemBefore(const TItem& A, const TItem& B) {
  const int32_t c = CompareKeys(A.Prefix, KeyOf(A.Slot), B.Prefix, KeyOf(B.Slot));
  if (c != 0) return c < 0;
  return FBounded ? FRowNos[A.Slot] < FRowNos[B.Slot] : A.Slot < B.Slot;
}

void TKDXRowOrder::Add(const uint8_t* Record, const TKDXRecordID& RecordID) {
  if (FInOrder) {
    FKeyPrefix = FRowNo;
  } else {
    FKeyRef.BuildFullKey(Record, FKey.data());
    // A bounded heap compares most rows once, with its worst row: a number
    // (a sort key's bytes for a text) would cost more than it saves there.
    FKeyPrefix = FBounded ? 0 : FPrefix.Of(FKey.data());
    if (FPlainTexts && !FPrefix.PlainTexts()) RenumberTexts();
  }
  if (FBounded)
    AddToHeap(Record, RecordID);
  else
    AddToRun(Record, RecordID);
  ++FRowNo;
}

void TKDXRowOrder::RenumberTexts() {
  // The numbers made before this row's follow another scale: the rows in
  // memory are numbered again from their keys; the runs spilled keep theirs,
  // so their merge compares whole keys.
  FPlainTexts = false;
  for (TItem& item : FItems) item.Prefix = FPrefix.Of(KeyOf(item.Slot));
  FMergeByKeys = !FRuns.empty();
}

void TKDXRowOrder::AddToHeap(const uint8_t*, const TKDXRecordID& RecordID) {
  if (FLimit == 0) return;
  auto before = [this](const TItem& A, const TItem& B) { return ItemBefore(A, B); };
  if (FItems.size() < static_cast<size_t>(FLimit)) {
    const size_t slot = FRecords.size();
    std::copy(FKey.begin(), FKey.end(), FKeys.Append());
    FRecords.push_back(RecordID);
    FRowNos.push_back(FRowNo);
    FItems.push_back({FKeyPrefix, slot});
    std::push_heap(FItems.begin(), FItems.end(), before);
    return;
  }
  // A later row of an equal key comes after the worst kept one.
  const TItem worst = FItems.front();
  if (CompareKeys(FKeyPrefix, FKey.data(), worst.Prefix, KeyOf(worst.Slot)) >= 0) return;
  std::pop_heap(FItems.begin(), FItems.end(), before);
  std::copy(FKey.begin(), FKey.end(), FKeys.At(worst.Slot));
  FRecords[worst.Slot] = RecordID;
  FRowNos[worst.Slot] = FRowNo;
  FItems.back() = {FKeyPrefix, worst.Slot};
  std::push_heap(FItems.begin(), FItems.end(), before);
}

size_t TKDXRowOrder::MemoryUsed() const {
  // Keys, references, items and record copies.
  return FKeys.Bytes() + FRecords.size() * (sizeof(TKDXRecordID) + sizeof(TItem)) + FBuffers.Bytes();
}

void TKDXRowOrder::AddToRun(const uint8_t* Record, const TKDXRecordID& RecordID) {
  const size_t rowBytes = FKeySize + sizeof(TKDXRecordID) + sizeof(TItem) + FRecordSize;
  if (FFiles && !FRecords.empty() && MemoryUsed() + rowBytes > FMemoryBound) SpillRun();
  FItems.push_back({FKeyPrefix, FRecords.size()});
  std::copy(FKey.begin(), FKey.end(), FKeys.Append());
  FRecords.push_back(RecordID);
  if (FCopyRecords) std::memcpy(FBuffers.Append(), Record, FRecordSize);
}

void TKDXRowOrder::SortItems() {
  // Given in order, the items are in order as added.
  if (FInOrder && !FBounded) return;
  auto before = [this](const TItem& A, const TItem& B) { return ItemBefore(A, B); };
  if (FBounded)
    std::sort_heap(FItems.begin(), FItems.end(), before);
  else
    std::sort(FItems.begin(), FItems.end(), before);
}

void TKDXRowOrder::SpillRun() {
  const size_t entrySize = sizeof(uint64_t) + FKeySize + sizeof(uint64_t) + kRecordIDBytes + FRecordSize;
  auto run = std::make_unique<TRun>(*FFiles, entrySize);
  const uint64_t firstRowNo = FRowNo - FRecords.size();
  std::vector<uint8_t> entry(entrySize);
  SortItems();
  for (const TItem& item : FItems) {
    uint8_t* p = entry.data();
    std::memcpy(p, &item.Prefix, sizeof item.Prefix);
    p += sizeof item.Prefix;
    std::memcpy(p, KeyOf(item.Slot), FKeySize);
    p += FKeySize;
    const uint64_t rowNo = firstRowNo + item.Slot;
    std::memcpy(p, &rowNo, sizeof rowNo);
    p += sizeof rowNo;
    PutRecordID(p, FRecords[item.Slot]);
    if (FCopyRecords) std::memcpy(p + kRecordIDBytes, FBuffers.At(item.Slot), FRecordSize);
    run->Entries.Append(entry.data());
  }
  run->Entries.Flush();
  FRuns.push_back(std::move(run));
  ++FSpilledRuns;
  Clear();
}

void TKDXRowOrder::Clear() {
  FKeys.Clear();
  std::vector<TKDXRecordID>().swap(FRecords);
  std::vector<TItem>().swap(FItems);
  FBuffers.Clear();
}

void TKDXRowOrder::MergeRuns() {
  const size_t keyedBytes = sizeof(uint64_t) + FKeySize + sizeof(uint64_t);
  const size_t outSize = kRecordIDBytes + FRecordSize;
  FMerged = std::make_unique<TEntryStream>(*FFiles, outSize);
  // The runs' next entries in a heap whose top is the first of them; each
  // run's current block is its only memory.
  auto after = [&](size_t A, size_t B) {
    const uint8_t* a = FRuns[A]->Entries.At(FRuns[A]->Next);
    const uint8_t* b = FRuns[B]->Entries.At(FRuns[B]->Next);
    const int32_t c = FMergeByKeys ? FKeyRef.CompareKeysQuick(a + sizeof(uint64_t), b + sizeof(uint64_t))
                                   : CompareKeys(Load<uint64_t>(a), a + sizeof(uint64_t), Load<uint64_t>(b),
                                                 b + sizeof(uint64_t));
    if (c != 0) return c > 0;
    return Load<uint64_t>(a + sizeof(uint64_t) + FKeySize) > Load<uint64_t>(b + sizeof(uint64_t) + FKeySize);
  };
  std::vector<size_t> heap;
  for (size_t i = 0; i < FRuns.size(); ++i)
    if (FRuns[i]->Entries.Count() > 0) heap.push_back(i);
  std::make_heap(heap.begin(), heap.end(), after);
  const size_t wanted = FLimit < 0 ? SIZE_MAX : static_cast<size_t>(FLimit);
  while (!heap.empty() && FMerged->Count() < wanted) {
    std::pop_heap(heap.begin(), heap.end(), after);
    TRun& run = *FRuns[heap.back()];
    FMerged->Append(run.Entries.At(run.Next) + keyedBytes);
    if (++run.Next < run.Entries.Count())
      std::push_heap(heap.begin(), heap.end(), after);
    else
      heap.pop_back();
  }
  FMerged->Flush();
  FRuns.clear();
}

void TKDXRowOrder::Finish() {
  if (!FRuns.empty()) {
    if (!FRecords.empty()) SpillRun();
    MergeRuns();
    FCount = FMerged->Count();
    return;
  }
  SortItems();
  if (!FBounded && FLimit >= 0 && FItems.size() > static_cast<size_t>(FLimit))
    FItems.resize(static_cast<size_t>(FLimit));
  FCount = FItems.size();
}

TKDXRecordID TKDXRowOrder::RecordIDAt(size_t Position) {
  if (FMerged) return GetRecordID(FMerged->At(Position));
  return FRecords[FItems[Position].Slot];
}

uint8_t* TKDXRowOrder::RecordAt(size_t Position) {
  if (!FCopyRecords) return nullptr;
  if (FMerged) return const_cast<uint8_t*>(FMerged->At(Position)) + kRecordIDBytes;
  return FBuffers.At(FItems[Position].Slot);
}

void TKDXRowOrder::Prefetch(size_t Position) const {
  if (FMerged || Position >= FItems.size()) return;
  const size_t slot = FItems[Position].Slot;
  __builtin_prefetch(&FRecords[slot]);
  if (FCopyRecords) __builtin_prefetch(FBuffers.At(slot));
}

}  // namespace orrivane
