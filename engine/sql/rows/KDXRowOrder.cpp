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
// The most runs merged at once: each keeps a block in memory while read.
constexpr size_t kMergeFanIn = 32;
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
  size_t EntrySize() const { return FEntrySize; }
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
  FKeyedBytes = sizeof(uint64_t) + FKeySize + sizeof(uint64_t);
  FOutSize = kRecordIDBytes + FRecordSize;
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
  auto run = std::make_unique<TRun>(*FFiles, FKeyedBytes + FOutSize);
  const uint64_t firstRowNo = FRowNo - FRecords.size();
  std::vector<uint8_t> entry(FKeyedBytes + FOutSize);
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

bool TKDXRowOrder::RunAfter(size_t A, size_t B) {
  const uint8_t* a = FRuns[A]->Entries.At(FRuns[A]->Next);
  const uint8_t* b = FRuns[B]->Entries.At(FRuns[B]->Next);
  const int32_t c = FMergeByKeys ? FKeyRef.CompareKeysQuick(a + sizeof(uint64_t), b + sizeof(uint64_t))
                                 : CompareKeys(Load<uint64_t>(a), a + sizeof(uint64_t), Load<uint64_t>(b),
                                               b + sizeof(uint64_t));
  if (c != 0) return c > 0;
  return Load<uint64_t>(a + sizeof(uint64_t) + FKeySize) > Load<uint64_t>(b + sizeof(uint64_t) + FKeySize);
}

void TKDXRowOrder::StartMerge(size_t First, size_t End) {
  FHeap.clear();
  FTaken = false;
  for (size_t i = First; i < End; ++i) {
    FRuns[i]->Next = 0;
    if (FRuns[i]->Entries.Count() > 0) FHeap.push_back(i);
  }
  std::make_heap(FHeap.begin(), FHeap.end(), [this](size_t A, size_t B) { return RunAfter(A, B); });
}

const uint8_t* TKDXRowOrder::TakeEntry() {
  auto after = [this](size_t A, size_t B) { return RunAfter(A, B); };
  // The run of the entry taken last moves on only now, so that the entry
  // stayed where it was read until this call.
  if (FTaken) {
    TRun& run = *FRuns[FHeap.back()];
    if (++run.Next < run.Entries.Count())
      std::push_heap(FHeap.begin(), FHeap.end(), after);
    else
      FHeap.pop_back();
    FTaken = false;
  }
  if (FHeap.empty()) return nullptr;
  std::pop_heap(FHeap.begin(), FHeap.end(), after);
  FTaken = true;
  TRun& run = *FRuns[FHeap.back()];
  return run.Entries.At(run.Next);
}

void TKDXRowOrder::MergeToFanIn() {
  // Each run read keeps a block in memory: past the fan-in, the first runs
  // are merged into one longer run until the rest can be merged at once.
  const size_t wanted = FLimit < 0 ? SIZE_MAX : static_cast<size_t>(FLimit);
  while (FRuns.size() > kMergeFanIn) {
    auto merged = std::make_unique<TRun>(*FFiles, FRuns.front()->Entries.EntrySize());
    StartMerge(0, kMergeFanIn);
    // The first Limit rows of the order are among the first Limit of any
    // group of runs.
    for (const uint8_t* entry = TakeEntry(); entry && merged->Entries.Count() < wanted; entry = TakeEntry())
      merged->Entries.Append(entry);
    merged->Entries.Flush();
    FRuns.erase(FRuns.begin(), FRuns.begin() + static_cast<std::ptrdiff_t>(kMergeFanIn));
    FRuns.push_back(std::move(merged));
  }
}

void TKDXRowOrder::MergeToStream() {
  FMerged = std::make_unique<TEntryStream>(*FFiles, FOutSize);
  StartMerge(0, FRuns.size());
  for (const uint8_t* entry = TakeEntry(); entry && FMerged->Count() < FCount; entry = TakeEntry())
    FMerged->Append(entry + FKeyedBytes);
  FMerged->Flush();
  FMergedWrites += FMerged->Count();
  FRuns.clear();
  FHeap.clear();
  std::vector<uint8_t>().swap(FWindow);
}

const uint8_t* TKDXRowOrder::MergedAt(size_t Position) {
  if (FMerged) return FMerged->At(Position);
  // Ahead of the merge: it goes on to Position, each entry kept in the
  // window of the last ones taken.
  while (FTakenCount <= Position) {
    const uint8_t* entry = TakeEntry();
    std::memcpy(FWindow.data() + FTakenCount % FWindowEntries * FOutSize, entry + FKeyedBytes, FOutSize);
    ++FTakenCount;
  }
  if (Position + FWindowEntries >= FTakenCount) return FWindow.data() + Position % FWindowEntries * FOutSize;
  // Back past the window (a bookmark far behind): the whole order is
  // merged into a stream read by position from now on.
  MergeToStream();
  return FMerged->At(Position);
}

void TKDXRowOrder::Finish() {
  if (!FRuns.empty()) {
    if (!FRecords.empty()) SpillRun();
    MergeToFanIn();
    size_t total = 0;
    for (const auto& run : FRuns) total += run->Entries.Count();
    FCount = FLimit < 0 ? total : std::min(total, static_cast<size_t>(FLimit));
    // The rows are read in order by merging the runs as they are read; a
    // window of the last rows taken serves a reader that goes back a
    // little (a join's run of equal keys, a group's last row).
    FWindowEntries = std::max<size_t>(2, std::min(FCount, FMemoryBound / 4 / FOutSize));
    FWindow.resize(FWindowEntries * FOutSize);
    StartMerge(0, FRuns.size());
    return;
  }
  SortItems();
  if (!FBounded && FLimit >= 0 && FItems.size() > static_cast<size_t>(FLimit))
    FItems.resize(static_cast<size_t>(FLimit));
  FCount = FItems.size();
}

TKDXRecordID TKDXRowOrder::RecordIDAt(size_t Position) {
  if (FSpilledRuns != 0) return GetRecordID(MergedAt(Position));
  return FRecords[FItems[Position].Slot];
}

uint8_t* TKDXRowOrder::RecordAt(size_t Position) {
  if (!FCopyRecords) return nullptr;
  if (FSpilledRuns != 0) return const_cast<uint8_t*>(MergedAt(Position)) + kRecordIDBytes;
  return FBuffers.At(FItems[Position].Slot);
}

void TKDXRowOrder::Prefetch(size_t Position) const {
  if (FSpilledRuns != 0 || Position >= FItems.size()) return;
  const size_t slot = FItems[Position].Slot;
  __builtin_prefetch(&FRecords[slot]);
  if (FCopyRecords) __builtin_prefetch(FBuffers.At(slot));
}

}  // namespace orrivane
