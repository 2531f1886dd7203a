/*
 * Stores a temporary table's records by number. InsertRecord appends into memory blocks while the
 * number is below the memory limit, and past it into a pending buffer that is flushed to a spill
 * file. ReadRecord and GetRecord find a record by testing its number against the same limit, which
 * is fixed when the manager is made. Record identifiers carry the number itself, so navigation,
 * comparison and approximate record numbers all work on it.
 */
#include "engine/storage/temporary/KDXTemporaryRecordManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// A tenth of the free memory, in whole records: 1,000,000,000 free bytes and 200-byte records give
// 500,000. The max guards the division, since this runs in the member initializers, before the
// constructor body rejects the size.
int64_t RecordLimitFromFreeMemory(const TEnv& Env, int32_t RecordSize) {
  return KDXMemoryManager->GetFreeMemorySize(Env.Memory()) / 10 / std::max(RecordSize, 1);
}

}  // namespace

TKDXTemporaryRecordManager::TKDXTemporaryRecordManager(const TEnv& Env, int32_t RecordSize, bool InMemory,
                                                       int32_t GrowStep, int32_t PendingCapacity)
    : FEnv(Env),
      FInMemory(InMemory),
      FGrowStep(std::max(GrowStep, 1)),
      FPendingCapacity(std::max(PendingCapacity, 1)),
      FMemoryLimit(RecordLimitFromFreeMemory(Env, RecordSize)) {
  // Checked after the initializers, which already divided by the size; a negative size fails here
  // too.
  if (RecordSize <= 0) throw EKDXException(10124, "Invalid record size = 0");
  SetRecordDataSize(RecordSize);
}

int64_t TKDXTemporaryRecordManager::RecordNumber(const TKDXRecordID& RecordID) {
  // PageNo goes through uint32 so that a negative PageNo fills only the low 32 bits instead of
  // sign-extending over SlotNo; PageNo 5 with SlotNo 1 gives 4,294,967,301.
  return static_cast<int64_t>(static_cast<uint32_t>(RecordID.PageNo)) | (static_cast<int64_t>(RecordID.SlotNo) << 32);
}

TKDXRecordID TKDXTemporaryRecordManager::RecordIDOf(int64_t Number) {
  // Undoes RecordNumber for numbers below 2^48: 4,294,967,301 gives PageNo 5, SlotNo 1.
  return {static_cast<int32_t>(static_cast<uint32_t>(Number & 0xFFFFFFFF)), static_cast<uint16_t>((Number >> 32) & 0xFFFF)};
}

void TKDXTemporaryRecordManager::EmptyTable(int32_t) {
  // The counts go to zero and the blocks and file are freed, so the next insert starts a new first
  // block and the next spilled insert makes a new file and pending buffer.
  SetRecordCount(0);
  CountChange();
  FPendingCount = 0;
  FMemoryCount = 0;
  FMemoryCapacity = 0;
  FBlocks.clear();
  FBlockStarts.clear();
  FFile.reset();
}

bool TKDXTemporaryRecordManager::InsertRecord(int32_t, const uint8_t* RecordBuffer, TKDXRecordID& RecordID) {
  const auto size = static_cast<int64_t>(RecordDataSize());
  try {
    // The path depends only on the new record's number, the current RecordCount: below
    // MemoryLimit, or any number for an InMemory manager, it goes to memory.
    if (!IsSpilled(RecordCount())) {
      if (FMemoryCount >= FMemoryCapacity) {
        int64_t capacity = CheckedAdd(FMemoryCapacity, GrowthStep(FMemoryCapacity, FGrowStep));
        // The new block covers records FMemoryCapacity up to capacity - 1: with capacity 2000, a
        // computed 3000 and a limit of 2500, the block holds 500 records and starts at 2000.
        if (!FInMemory) capacity = std::min(capacity, FMemoryLimit);
        // Sizes in 64 bits and checked: a large record times a large count
        // must not wrap into a small block.
        TKDXMemBlock block(CheckedMul(capacity - FMemoryCapacity, size));
        // Reserving first means the push_back below cannot fail once FBlocks has grown, so the two
        // vectors keep the same length; a failure before this point leaves the manager unchanged.
        FBlockStarts.reserve(FBlockStarts.size() + 1);
        FBlocks.push_back(std::move(block));
        FBlockStarts.push_back(FMemoryCapacity);
        FMemoryCapacity = capacity;
      }
      // FMemoryCount is the next free slot in memory; no stored record moves.
      std::memcpy(MemoryRecord(FMemoryCount), RecordBuffer, static_cast<size_t>(size));
      ++FMemoryCount;
    } else {
      if (!FFile) {
        // The file and the pending buffer are made together, for the first spilled record.
        FFile = TKDXFileStream::CreateTemporary(FEnv.Files());
        FPending = TKDXMemBlock(CheckedMul(static_cast<int64_t>(FPendingCapacity), size));
      }
      // A full buffer is written out before the new record is copied in, so a failed write leaves
      // this record unstored and the call returns false.
      if (FPendingCount >= FPendingCapacity) FlushPending();
      std::memcpy(FPending.Get() + FPendingCount * size, RecordBuffer, static_cast<size_t>(size));
      ++FPendingCount;
    }
  } catch (const std::exception&) {
    // Any failure (allocation, overflow, file) gives false, with RecordID and the count untouched.
    return false;
  }
  // The number is the count before this record is counted, so the first record gets 0.
  RecordID = RecordIDOf(RecordCount());
  CountRecords(1);
  CountChange();
  return true;
}

void TKDXTemporaryRecordManager::TakeBackInsert(const TKDXRecordID& RecordID) {
  const int64_t number = RecordNumber(RecordID);
  // Only the last record can be taken back; any other identifier is ignored.
  if (RecordCount() == 0 || number != RecordCount() - 1) return;
  if (IsSpilled(number)) {
    // A record already written out stays in the file, past the end.
    if (FPendingCount > 0) --FPendingCount;
  } else {
    // The block space stays allocated and the next insert writes over it.
    --FMemoryCount;
  }
  CountRecords(-1);
  CountChange();
}

void TKDXTemporaryRecordManager::FlushPending() {
  if (FPendingCount == 0) return;
  if (FPendingCount > FPendingCapacity)
    throw EKDXException::CreateFmt(10126, "Invalid record count = %d. Limit is %d",
                                   {int64_t{FPendingCount}, int64_t{FPendingCapacity}});
  const auto size = static_cast<int64_t>(RecordDataSize());
  // The pending records are the last ones: they end at RecordCount.
  const int64_t first = RecordCount() - FPendingCount;
  // File offsets start at record MemoryLimit: with a limit of 2500, 100-byte records and ten
  // pending records, records 2500 to 2509 are written from offset 0.
  SeekStreamChecked(*FFile, 10128, (first - FMemoryLimit) * size);
  const int64_t bytes = FPendingCount * size;
  // Write takes a 32-bit count, so a buffer of more than INT32_MAX bytes is refused rather than
  // cut short.
  if (bytes > INT32_MAX || FFile->Write(FPending.Get(), static_cast<int32_t>(bytes)) != bytes)
    throw EKDXException(10125, "Error writing to stream");
  FPendingCount = 0;
}

uint8_t* TKDXTemporaryRecordManager::MemoryRecord(int64_t Number) const {
  // The last block whose first record is not above Number.
  const size_t block =
      static_cast<size_t>(std::upper_bound(FBlockStarts.begin(), FBlockStarts.end(), Number) - FBlockStarts.begin()) - 1;
  // With block starts {0, 1000, 2000} and record 1500, upper_bound points at 2000, one back is
  // block 1, and the record is 500 records into it.
  return FBlocks[block].Get() + (Number - FBlockStarts[block]) * RecordDataSize();
}

void TKDXTemporaryRecordManager::ReadSpilled(int64_t Number, uint8_t* Buffer) {
  const auto size = static_cast<int64_t>(RecordDataSize());
  // The pending records are the newest; every spilled record before them has already been flushed
  // to the file.
  const int64_t firstPending = RecordCount() - FPendingCount;
  if (Number >= firstPending) {
    // Still pending: read from the buffer, no write needed.
    std::memcpy(Buffer, FPending.Get() + (Number - firstPending) * size, static_cast<size_t>(size));
    return;
  }
  // Same placement as FlushPending: record n lies at (n - MemoryLimit) x size.
  SeekStreamChecked(*FFile, 10129, (Number - FMemoryLimit) * size);
  ReadStreamChecked(Buffer, RecordDataSize(), *FFile, 10130);
}

void TKDXTemporaryRecordManager::ReadRecord(int64_t Number, uint8_t* Buffer) {
  try {
    // The range check lies inside the try, so it too comes out through the handler as 10127.
    if (Number < 0 || Number >= RecordCount()) throw EKDXException(10127, "Error retrieving record");
    if (IsSpilled(Number)) {
      ReadSpilled(Number, Buffer);
    } else {
      std::memcpy(Buffer, MemoryRecord(Number), static_cast<size_t>(RecordDataSize()));
    }
  } catch (const std::exception&) {
    // Every failure, from the file or from the range check, is reported under one code and
    // message.
    throw EKDXException(10127, "Error retrieving record");
  }
}

void TKDXTemporaryRecordManager::GetRecord(int32_t, TKDXNavigationInfo& Navigation) {
  // With no records every mode answers EOF, even from BOF.
  if (RecordCount() == 0) {
    Navigation.Result = nrEOF;
    return;
  }
  int64_t number = RecordNumber(Navigation.RecordID);
  // From before the first record only Next moves, to record 0; Prior answers BOF and the other
  // modes answer not found.
  if (Navigation.Bof) {
    if (Navigation.Mode != grmNext) {
      Navigation.Result = Navigation.Mode == grmPrior ? nrBOF : nrNotFound;
      return;
    }
    number = 0;
  } else if (Navigation.Eof) {
    if (Navigation.Mode != grmPrior) {
      Navigation.Result = Navigation.Mode == grmNext ? nrEOF : nrNotFound;
      return;
    }
    number = RecordCount() - 1;
  } else if (Navigation.Mode == grmCurrent) {
    // Current is found only while the identifier still names a stored record, for example not one
    // taken back.
    if (number >= RecordCount()) {
      Navigation.Result = nrNotFound;
      return;
    }
  } else if (Navigation.Mode == grmNext) {
    if (number >= RecordCount() - 1) {
      Navigation.Result = nrEOF;
      return;
    }
    ++number;
  } else {
    if (number <= 0) {
      Navigation.Result = nrBOF;
      return;
    }
    // A position at or past the end, such as a taken-back record, moves to the last record rather
    // than to the one below itself.
    number = std::min(number - 1, RecordCount() - 1);
  }
  // Without a buffer the call only positions.
  if (Navigation.RecordBuffer) {
    try {
      ReadRecord(number, Navigation.RecordBuffer);
    } catch (const EKDXException&) {
      // A failed read leaves the identifier and the BOF and EOF flags as they were.
      Navigation.Result = nrNotFound;
      return;
    }
  }
  Navigation.RecordID = RecordIDOf(number);
  Navigation.Bof = Navigation.Eof = 0;
  Navigation.Result = nrFound;
}

int TKDXTemporaryRecordManager::CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const {
  const int64_t a = RecordNumber(A), b = RecordNumber(B);
  return a > b ? 1 : (a < b ? -1 : 0);
}

int64_t TKDXTemporaryRecordManager::GetApproxRecNo(int32_t, const TKDXRecordID& RecordID) const {
  const int64_t number = RecordNumber(RecordID);
  // Record numbers are 0-based and these are 1-based: record 0 gives 1.
  return number < RecordCount() ? number + 1 : -1;
}

}  // namespace orrivane
