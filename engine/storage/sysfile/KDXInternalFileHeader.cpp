// Byte form of the internal-file header; the layout is in the header file.
#include "engine/storage/sysfile/KDXInternalFileHeader.h"

#include <algorithm>

#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

// Field offsets inside the 10-byte header: byte 0 holds DataOffset, each Int32 takes four bytes (1
// to 4 and 5 to 8), so the compression byte lands at 9.
constexpr int32_t HdrDataOffset = 0, HdrStoredSize = 1, HdrUncompressedSize = 5, HdrCompression = 9;

}  // namespace

void WriteInternalFileHeader(uint8_t* Data, const TKDXInternalFileHeader& Header) {
  Data[HdrDataOffset] = InternalFileHeaderSize;
  PutInt32(Data + HdrStoredSize, Header.StoredSize);
  PutInt32(Data + HdrUncompressedSize, Header.UncompressedSize);
  Data[HdrCompression] = Header.CompressionAlgorithm;
}

TKDXInternalFileHeader ReadInternalFileHeader(const uint8_t* Data) {
  return {GetInt32(Data + HdrStoredSize), GetInt32(Data + HdrUncompressedSize), Data[HdrCompression]};
}

int32_t InternalFilePageCount(int64_t Size, int32_t DataSize) {
  // A negative Size counts as zero, so the header alone still needs one page; for example DataSize
  // 100 and Size 95 give 105 bytes.
  int64_t bytes = std::max<int64_t>(Size, 0) + InternalFileHeaderSize;
  // Rounds up: (105 + 99) / 100 = 2 pages, while Size 0 gives (10 + 99) / 100 = 1.
  return static_cast<int32_t>((bytes + DataSize - 1) / DataSize);
}

int64_t InternalFileCapacity(int64_t PageCount, int32_t DataSize) {
  // The header's 10 bytes come off the first page, so 2 pages of 100 data bytes hold 190 file
  // bytes.
  return PageCount * DataSize - InternalFileHeaderSize;
}

}  // namespace orrivane
