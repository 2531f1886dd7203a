// TKDXTableLocksFile; the byte layout is in the header.
#include "engine/storage/lock/KDXTableLocksFile.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

TKDXTableLocksFile::TKDXTableLocksFile(TKDXDiskPageManager& PageManager) : FPageManager(PageManager) {}

int32_t TKDXTableLocksFile::CreateLocksFile(int32_t MaxConnections) {
  const int32_t size = CheckedMul(MaxConnections, BytesPerSlot);
  CloseLocksFile();
  auto file = std::make_unique<TKDXInternalDBDirectAccessFile>(FPageManager, ptTableLocks);
  file->CreateInternalFile(size);
  FFile = std::move(file);
  FMaxConnections = MaxConnections;
  return FFile->StartPageNo();
}

void TKDXTableLocksFile::OpenLocksFile(int32_t StartPageNo) {
  CloseLocksFile();
  auto file = std::make_unique<TKDXInternalDBDirectAccessFile>(FPageManager, ptTableLocks);
  file->OpenInternalFile(StartPageNo);
  // The N the table was created with, whatever the database's is now; a
  // chain too short for its stored size offers only the slots it holds.
  FMaxConnections = std::min(file->GetSize(), file->Size()) / BytesPerSlot;
  FFile = std::move(file);
}

void TKDXTableLocksFile::DeleteLocksFile() {
  if (!FFile) return;
  FFile->DeleteInternalFile(-1);
  CloseLocksFile();
}

void TKDXTableLocksFile::CloseLocksFile() {
  FFile.reset();
  FMaxConnections = 0;
}

int32_t TKDXTableLocksFile::StartPageNo() const {
  if (!FFile) RaiseNilPointer(10483);
  return FFile->StartPageNo();
}

}  // namespace orrivane
