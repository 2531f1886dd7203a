// TKDXRollbackRecord; the record and its mark are described in the header.
#include "engine/storage/page/KDXRollbackRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/compression/KDXCompression.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

// Codes of the transfers, those of a page's bytes read or written directly.
constexpr int32_t ReadOldBytesCode = 10474, WriteRecordCode = 10475;

// How far an undo moves the header's commit counter (a commit moves it by 1).
constexpr uint32_t UndoneCommitCountStep = 2;

// The mark's fields, from the start of the reserved bytes.
constexpr int MarkOffset = 0, MarkLength = 8, MarkSizeBefore = 16, MarkRecordCRC = 24, MarkCRC = 28;
constexpr int MarkSigned = 28;  // the bytes the mark's own CRC covers
// An entry's head: Int64 offset, Int32 count.
constexpr int64_t EntryHead = 12;

// The CRC-32 of a record, which may be longer than one call takes.
uint32_t RecordCRC(const std::vector<uint8_t>& Bytes) {
  uint32_t crc = 0;
  constexpr size_t Chunk = size_t{1} << 30;
  for (size_t at = 0; at < Bytes.size(); at += Chunk)
    crc = CalcBufferCRC32(crc, Bytes.data() + at, static_cast<int32_t>(std::min(Chunk, Bytes.size() - at)));
  return crc;
}

struct TMark {
  int64_t Offset = 0, Length = 0, SizeBefore = 0;
  uint32_t RecordCRC = 0;
};

bool ReadMark(const TKDXDatabaseHeader& Header, TMark& Mark) {
  if (Header.State() != TKDXDatabaseHeader::StateCommitting) return false;
  const uint8_t* bytes = Header.Reserved();
  if (GetUInt32(bytes + MarkCRC) != CalcBufferCRC32(0, bytes, MarkSigned)) return false;
  Mark = {GetInt64(bytes + MarkOffset), GetInt64(bytes + MarkLength), GetInt64(bytes + MarkSizeBefore),
          GetUInt32(bytes + MarkRecordCRC)};
  return Mark.Offset > 0 && Mark.Length >= EntryHead + MainHeaderSize && Mark.SizeBefore >= 0;
}

struct TEntry {
  int64_t Offset;
  int32_t Count;
  const uint8_t* Bytes;
};

// The record's entries; false when they do not fill it exactly or the first
// is not the main header at Base.
bool ParseEntries(const std::vector<uint8_t>& Record, int64_t Base, std::vector<TEntry>& Entries) {
  const int64_t size = static_cast<int64_t>(Record.size());
  for (int64_t at = 0; at < size;) {
    if (size - at < EntryHead) return false;
    const TEntry entry{GetInt64(&Record[at]), GetInt32(&Record[at + 8]), &Record[at + EntryHead]};
    if (entry.Offset < 0 || entry.Count <= 0 || entry.Count > size - at - EntryHead) return false;
    Entries.push_back(entry);
    at += EntryHead + entry.Count;
  }
  return !Entries.empty() && Entries[0].Offset == Base && Entries[0].Count == MainHeaderSize;
}

}  // namespace

void TKDXRollbackRecord::Keep(int64_t Offset, int32_t Count) {
  int32_t& kept = FKept[Offset];
  kept = std::max(kept, Count);
}

void TKDXRollbackRecord::KeepAmended(int64_t Offset, int32_t Count, std::function<void(uint8_t* Bytes)> Amend) {
  Keep(Offset, Count);
  FAmends.emplace(Offset, std::move(Amend));
}

void TKDXRollbackRecord::WriteRecord(bool Flush) {
  TKDXDatabaseFile& file = FHeader.File();
  FFileSizeBefore = file.GetSize();
  FKept.erase(FHeader.BaseOffset());
  int64_t length = EntryHead + MainHeaderSize;
  for (const auto& [offset, count] : FKept) length += EntryHead + count;
  std::vector<uint8_t> record;
  record.reserve(static_cast<size_t>(length));
  // Bytes past the end of the file read as zeros; the cut puts them back.
  auto add = [&](int64_t Offset, int32_t Count) {
    const size_t at = record.size();
    record.resize(at + EntryHead + static_cast<size_t>(Count));
    PutInt64(&record[at], Offset);
    PutInt32(&record[at + 8], Count);
    file.ReadBufferChecked(&record[at + EntryHead], ReadOldBytesCode, Offset, Count);
    const auto [first, last] = FAmends.equal_range(Offset);
    for (auto it = first; it != last; ++it) it->second(&record[at + EntryHead]);
  };
  add(FHeader.BaseOffset(), MainHeaderSize);
  for (const auto& [offset, count] : FKept) add(offset, count);
  FLength = length;
  file.WriteBuffer(record.data(), WriteRecordCode, FFileSizeBefore, length);
  // The record must be on the disk before the mark that makes it count.
  if (Flush) file.FlushFileBuffers();
  FCRC = RecordCRC(record);
}

void TKDXRollbackRecord::Mark(bool Flush) {
  uint8_t* mark = FHeader.Reserved();
  std::memset(mark, 0, TKDXDatabaseHeader::ReservedSize);
  PutInt64(mark + MarkOffset, FFileSizeBefore);
  PutInt64(mark + MarkLength, FLength);
  PutInt64(mark + MarkSizeBefore, FFileSizeBefore);
  PutUInt32(mark + MarkRecordCRC, FCRC);
  PutUInt32(mark + MarkCRC, CalcBufferCRC32(0, mark, MarkSigned));
  FHeader.SetState(TKDXDatabaseHeader::StateCommitting);
  FHeader.WriteMainHeader();
  FMarked = true;
  // And the mark before any page it guards is overwritten.
  if (Flush) FHeader.File().FlushFileBuffers();
}

void TKDXRollbackRecord::ClearMark() { std::memset(FHeader.Reserved(), 0, TKDXDatabaseHeader::ReservedSize); }

void TKDXRollbackRecord::End() {
  // A file grown past the record since (an allocation after a failed
  // commit) keeps its length: its new pages lie where the record began.
  TKDXDatabaseFile& file = FHeader.File();
  const int64_t size = file.GetSize();
  if (FFileSizeBefore >= 0 && size > FFileSizeBefore && size <= FFileSizeBefore + FLength) file.SetSize(FFileSizeBefore);
  FKept.clear();
  FAmends.clear();
}

bool TKDXRollbackRecord::IsMarked(const TKDXDatabaseHeader& Header) {
  TMark mark;
  return ReadMark(Header, mark);
}

bool TKDXRollbackRecord::RollBack(TKDXDatabaseHeader& Header, TKDXDatabaseFile& Writer) {
  TMark mark;
  if (!ReadMark(Header, mark)) return false;
  const int64_t size = Writer.GetSize();
  if (mark.Offset > size || mark.Length > size - mark.Offset) return false;
  std::vector<uint8_t> record(static_cast<size_t>(mark.Length));
  int64_t done = 0;
  if (!Writer.ReadBuffer(record.data(), mark.Offset, mark.Length, &done) || done != mark.Length) return false;
  std::vector<TEntry> entries;
  if (RecordCRC(record) != mark.RecordCRC || !ParseEntries(record, Header.BaseOffset(), entries)) return false;
  for (size_t i = 1; i < entries.size(); ++i)
    Writer.WriteBuffer(entries[i].Bytes, WriteRecordCode, entries[i].Offset, entries[i].Count);
  // The old pages are on the disk before the header stops pointing at the
  // record; until then a death here is undone again from the record.
  Writer.FlushFileBuffers();
  // The old header but for its commit counter: a reader beside the file
  // compares the counter before and after each read, and a read that
  // spanned the dead commit's writes and this undo must not pass for one
  // that nothing overlapped. It moves by two, so that the file tells an
  // undone commit both from the state it found and from a finished one.
  std::vector<uint8_t> header(entries[0].Bytes, entries[0].Bytes + entries[0].Count);
  TKDXDatabaseHeader::AdvanceCommitCount(header.data(), UndoneCommitCountStep);
  Writer.WriteBuffer(header.data(), WriteRecordCode, entries[0].Offset, entries[0].Count);
  Writer.FlushFileBuffers();
  Writer.SetSize(mark.SizeBefore);
  Header.ReadMainHeader();
  return true;
}

}  // namespace orrivane
