// TKDXBlobValueStream: the stream a table data gives out for one BLOB value
// (OpenBlob) and takes back when the record is written (WriteBlob): a
// compressed BLOB stream over a raw stream, both owned here, so that the
// table data can store the raw bytes and the descriptor as they are.
//
// Every write or resize sets Modified, which tells WriteBlob that the value
// must be stored again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/foundation/stream/KDXCompressedBLOBStream.h"
#include "engine/foundation/stream/KDXStream.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "platform/os/File.h"

namespace orrivane {

class TKDXBlobValueStream : public TKDXStream {
 public:
  // Over Raw (rewound by the caller); IsNew as TKDXCompressedBLOBStream.
  TKDXBlobValueStream(std::unique_ptr<TKDXStream> Raw, const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew);

  int64_t GetSize() override { return FBlob->GetSize(); }
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override { return FBlob->Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FBlob->Seek(Offset, Origin); }

  // The stored form: the raw bytes and what describes them.
  TKDXStream& Raw() { return *FRaw; }
  const TKDXBLOBStreamDescriptor& Descriptor() const { return FBlob->Descriptor(); }

 protected:
  // Over the raw stream again, which now holds another value (rewound by
  // the caller): as if made anew, unmodified.
  void Rearm(const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew);

 private:
  std::unique_ptr<TKDXStream> FRaw;
  std::optional<TKDXCompressedBLOBStream> FBlob;  // over *FRaw
};

// The descriptor of a new, empty value of Field: its block size and
// compression.
TKDXBLOBStreamDescriptor NewBlobDescriptor(const TKDXFieldDef& Field);

// The stored form of any BLOB stream: a value stream's own raw bytes and
// descriptor, or, for another stream, its content compressed as Template
// says into a new raw stream of Files (kept in memory when MemoryOnly).
struct TKDXStoredBlob {
  TKDXStream* Raw = nullptr;  // rewound; owned by the source or by Holder
  TKDXBLOBStreamDescriptor Descriptor;
  std::unique_ptr<TKDXBlobValueStream> Holder;
};
TKDXStoredBlob StoredBlobOf(TKDXStream& Blob, const TKDXBLOBStreamDescriptor& Template, FileSystem& Files,
                            bool MemoryOnly);

}  // namespace orrivane
