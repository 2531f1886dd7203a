#include "engine/sql/rows/KDXRowOrder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/foundation/stream/KDXTemporaryStream.h"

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

// One sorted run: entries of key, stored-order number, reference and
// (copied) record bytes, and the merge's next entry.
struct TKDXRowOrder::TRun {
  TRun(FileSystem& Files, size_t EntrySize) : Entries(Files, EntrySize) {}
  TEntryStream Entries;
  size_t Next = 0;
};

TKDXRowOrder::TKDXRowOrder(const TKDXFieldDefs& Fields, const TKDXIndexDef& Def, const TOptions& Options)
    : FLimit(Options.Limit), FFiles(Options.Files), FMemoryBound(Options.MemoryBound), FKeys(0), FBuffers(0) {
  FKeyRef.Init(Def, Fields, nullptr);
  FKeySize = static_cast<size_t>(FKeyRef.FullKeySize);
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

bool TKDXRowOrder::SlotBefore(size_t A, size_t B) {
  const int32_t c = FKeyRef.CompareKeysQuick(KeyOf(A), KeyOf(B));
  if (c != 0) return c < 0;
  return FBounded ? FRowNos[A] < FRowNos[B] : A < B;
}

void TKDXRowOrder::Add(const uint8_t* Record, const TKDXRecordID& RecordID) {
  FKeyRef.BuildFullKey(Record, FKey.data());
  if (FBounded)
    AddToHeap(Record, RecordID);
  else
    AddToRun(Record, RecordID);
  ++FRowNo;
}

void TKDXRowOrder::AddToHeap(const uint8_t*, const TKDXRecordID& RecordID) {
  if (FLimit == 0) return;
  auto before = [this](size_t A, size_t B) { return SlotBefore(A, B); };
  size_t slot = FRecords.size();
  if (FHeap.size() < static_cast<size_t>(FLimit)) {
    std::copy(FKey.begin(), FKey.end(), FKeys.Append());
    FRecords.push_back(RecordID);
    FRowNos.push_back(FRowNo);
    FHeap.push_back(slot);
    std::push_heap(FHeap.begin(), FHeap.end(), before);
    return;
  }
  // A later row of an equal key comes after the worst kept one.
  const size_t worst = FHeap.front();
  if (FKeyRef.CompareKeysQuick(FKey.data(), KeyOf(worst)) >= 0) return;
  std::pop_heap(FHeap.begin(), FHeap.end(), before);
  std::copy(FKey.begin(), FKey.end(), FKeys.At(worst));
  FRecords[worst] = RecordID;
  FRowNos[worst] = FRowNo;
  std::push_heap(FHeap.begin(), FHeap.end(), before);
}

size_t TKDXRowOrder::MemoryUsed() const {
  // Keys, references, record copies and the slots the sort will need.
  return FKeys.Bytes() + FRecords.size() * (sizeof(TKDXRecordID) + sizeof(size_t)) + FBuffers.Bytes();
}

void TKDXRowOrder::AddToRun(const uint8_t* Record, const TKDXRecordID& RecordID) {
  const size_t rowBytes = FKeySize + sizeof(TKDXRecordID) + sizeof(size_t) + FRecordSize;
  if (FFiles && !FRecords.empty() && MemoryUsed() + rowBytes > FMemoryBound) SpillRun();
  std::copy(FKey.begin(), FKey.end(), FKeys.Append());
  FRecords.push_back(RecordID);
  if (FCopyRecords) std::memcpy(FBuffers.Append(), Record, FRecordSize);
}

std::vector<size_t> TKDXRowOrder::SortedSlots() {
  if (FBounded) {
    std::sort_heap(FHeap.begin(), FHeap.end(), [this](size_t A, size_t B) { return SlotBefore(A, B); });
    return std::move(FHeap);
  }
  std::vector<size_t> slots(FRecords.size());
  std::iota(slots.begin(), slots.end(), size_t{0});
  std::sort(slots.begin(), slots.end(), [this](size_t A, size_t B) { return SlotBefore(A, B); });
  return slots;
}

void TKDXRowOrder::SpillRun() {
  const size_t entrySize = FKeySize + sizeof(uint64_t) + kRecordIDBytes + FRecordSize;
  auto run = std::make_unique<TRun>(*FFiles, entrySize);
  const uint64_t firstRowNo = FRowNo - FRecords.size();
  std::vector<uint8_t> entry(entrySize);
  for (size_t slot : SortedSlots()) {
    std::memcpy(entry.data(), KeyOf(slot), FKeySize);
    const uint64_t rowNo = firstRowNo + slot;
    std::memcpy(entry.data() + FKeySize, &rowNo, sizeof rowNo);
    PutRecordID(entry.data() + FKeySize + sizeof rowNo, FRecords[slot]);
    if (FCopyRecords)
      std::memcpy(entry.data() + FKeySize + sizeof rowNo + kRecordIDBytes, FBuffers.At(slot), FRecordSize);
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
  FBuffers.Clear();
}

void TKDXRowOrder::MergeRuns() {
  const size_t keyedBytes = FKeySize + sizeof(uint64_t);
  const size_t outSize = kRecordIDBytes + FRecordSize;
  FMerged = std::make_unique<TEntryStream>(*FFiles, outSize);
  // The runs' next entries in a heap whose top is the first of them; each
  // run's current block is its only memory.
  auto after = [&](size_t A, size_t B) {
    const uint8_t* a = FRuns[A]->Entries.At(FRuns[A]->Next);
    const uint8_t* b = FRuns[B]->Entries.At(FRuns[B]->Next);
    const int32_t c = FKeyRef.CompareKeysQuick(a, b);
    if (c != 0) return c > 0;
    uint64_t rowA = 0, rowB = 0;
    std::memcpy(&rowA, a + FKeySize, sizeof rowA);
    std::memcpy(&rowB, b + FKeySize, sizeof rowB);
    return rowA > rowB;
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
  FSlots = SortedSlots();
  if (!FBounded && FLimit >= 0 && FSlots.size() > static_cast<size_t>(FLimit))
    FSlots.resize(static_cast<size_t>(FLimit));
  FCount = FSlots.size();
}

TKDXRecordID TKDXRowOrder::RecordIDAt(size_t Position) {
  if (FMerged) return GetRecordID(FMerged->At(Position));
  return FRecords[FSlots[Position]];
}

uint8_t* TKDXRowOrder::RecordAt(size_t Position) {
  if (!FCopyRecords) return nullptr;
  if (FMerged) return const_cast<uint8_t*>(FMerged->At(Position)) + kRecordIDBytes;
  return FBuffers.At(FSlots[Position]);
}

void TKDXRowOrder::Prefetch(size_t Position) const {
  if (FMerged || Position >= FSlots.size()) return;
  const size_t slot = FSlots[Position];
  __builtin_prefetch(&FRecords[slot]);
  if (FCopyRecords) __builtin_prefetch(FBuffers.At(slot));
}

}  // namespace orrivane
