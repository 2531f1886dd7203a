// TKDXSystemDirectory; the entry layout is in the header.
#include "engine/storage/sysfile/KDXSystemDirectory.h"

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

TKDXSystemDirectory::TKDXSystemDirectory(TKDXPageManager& PageManager)
    : FFile(PageManager, ptFileSystemDirectory) {}

void TKDXSystemDirectory::CreateSystemDirectory() {
  // Raises 30383 if this directory's file is already open.
  FFile.CreateInternalFile(SystemSessionID);
  // The directory must be the first page added to a new database, so its start page is fixed at
  // page 2 and can be opened without a lookup.
  if (FFile.StartPageNo() != SystemDirectoryPageNo)
    throw EKDXException::CreateFmt(30392,
                                   "Error Creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                                   {FFile.StartPageNo(), SystemDirectoryPageNo});
  FEntries.clear();
}

void TKDXSystemDirectory::OpenSystemDirectory() {
  FFile.OpenInternalFile(SystemDirectoryPageNo);
  const std::vector<uint8_t> bytes = FFile.ReadWholeFile(SystemSessionID, true);
  FEntries.clear();
  // Whole 5-byte entries only; leftover trailing bytes are ignored.
  for (size_t i = 0; i + EntrySize <= bytes.size(); i += EntrySize)
    FEntries.push_back({bytes[i], GetInt32(&bytes[i + 1])});
}

void TKDXSystemDirectory::SaveSystemDirectory() {
  std::vector<uint8_t> bytes(FEntries.size() * EntrySize);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    bytes[i * EntrySize] = FEntries[i].FileType;
    // Each entry is the type byte, then the start page as an Int32 at offset 1.
    PutInt32(&bytes[i * EntrySize + 1], FEntries[i].StartPageNo);
  }
  // Compression mode 0 with caNone: the directory is always stored uncompressed.
  FFile.WriteFile(SystemSessionID, bytes.data(), 0, caNone, static_cast<int32_t>(bytes.size()));
}

void TKDXSystemDirectory::AddEntry(uint8_t FileType, int32_t StartPageNo) {
  // Duplicates are not checked; FindEntry returns the first entry of a type.
  FEntries.push_back({FileType, StartPageNo});
}

int32_t TKDXSystemDirectory::FindEntry(uint8_t FileType) const {
  for (const TKDXEntry& e : FEntries)
    if (e.FileType == FileType) return e.StartPageNo;
  return -1;
}

}  // namespace orrivane
