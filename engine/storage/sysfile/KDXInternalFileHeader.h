// The layout shared by both kinds of internal file: a byte stream kept in a
// chain of pages of one page type, linked through the page header's
// NextPageNo (-1 ends the chain).
//
// The first page's data begins with a 10-byte file header:
//   0  UInt8  DataOffset, always 10
//   1  Int32  StoredSize: bytes kept in the chain (after compression)
//   5  Int32  UncompressedSize: bytes before compression (0 in direct files)
//   9  UInt8  CompressionAlgorithm: 0 none (always 0 in direct files)
// File byte p lies at data offset p + 10 of the chain taken as a whole, so a
// file of n bytes needs ceil((n + 10) / DataSize) pages.
#pragma once

#include <cstdint>

namespace orrivane {

constexpr int32_t InternalFileHeaderSize = 10;

struct TKDXInternalFileHeader {
  int32_t StoredSize = 0;
  int32_t UncompressedSize = 0;
  uint8_t CompressionAlgorithm = 0;
};

// Writes the 10 header bytes (DataOffset 10 and the three fields) at Data.
void WriteInternalFileHeader(uint8_t* Data, const TKDXInternalFileHeader& Header);
// Reads the three fields from the 10 bytes at Data.
TKDXInternalFileHeader ReadInternalFileHeader(const uint8_t* Data);

// Pages a file of Size bytes needs with DataSize data bytes per page: at
// least one, since the header always takes room on the first page.
int32_t InternalFilePageCount(int64_t Size, int32_t DataSize);

// What a chain of PageCount pages can hold: PageCount x DataSize - 10.
int64_t InternalFileCapacity(int64_t PageCount, int32_t DataSize);

}  // namespace orrivane
