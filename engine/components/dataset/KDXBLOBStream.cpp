// The dataset's BLOB stream.
#include "engine/components/dataset/KDXBLOBStream.h"

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/data/BinaryFields.h"

namespace orrivane {

namespace {

TKDXDataSet& DataSetOf(TKDXDataSet& Asking, TField& Field) {
  TDataSet* own = Field.DataSet();
  return own == static_cast<TDataSet*>(&Asking) ? Asking : dynamic_cast<TKDXDataSet&>(*own);
}

}  // namespace

TKDXBLOBStream::TKDXBLOBStream(TKDXDataSet& Asking, TField& Field, TBlobStreamMode Mode)
    : FField(Field.DataSet()->FieldByName(Field.FieldName())), FDataSet(DataSetOf(Asking, Field)) {
  if (Mode != bmRead && FDataSet.ReadOnly()) throw EKDXException(10106, "Dataset is in read only mode");
  FBlob = dynamic_cast<TKDXLocalBLOBStream*>(FDataSet.OpenBlob(FField, Mode));
  if (!FBlob) return;
  SetBlockSize(FBlob->BlockSize());
  FBlob->SetOwner(this);
  if (Mode == bmWrite) {
    // A stream opened for writing starts empty: emptying it once more would
    // only free the memory its raw stream keeps for the bytes to come.
    if (FBlob->GetSize() != 0)
      FBlob->SetSize(0);
    else
      FBlob->SetModified(true);
    FModified = true;
  }
}

TKDXBLOBStream::~TKDXBLOBStream() {
  if (!FBlob) return;
  FBlob->SetOwner(nullptr);
  FBlob = nullptr;
  try {
    FDataSet.CloseBlob(FField);
    if (FModified) {
      if (auto* blob = dynamic_cast<TBlobField*>(&FField)) blob->SetModified(true);
      FDataSet.FieldChanged(FField);
    }
  } catch (...) {
    // A destructor cannot pass an error on; the change is in the record
    // buffer already, and a failure to close shows at the next post.
  }
}

int64_t TKDXBLOBStream::GetSize() { return FBlob ? FBlob->GetSize() : 0; }

void TKDXBLOBStream::SetSize(int64_t NewSize) {
  if (!FBlob) return;
  FBlob->SetSize(NewSize);
  if (FBlob->GetSize() == NewSize) FModified = true;
}

int32_t TKDXBLOBStream::Read(void* Buffer, int32_t Count) { return FBlob ? FBlob->Read(Buffer, Count) : 0; }

int32_t TKDXBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!FBlob) return 0;
  int32_t written = FBlob->Write(Buffer, Count);
  if (Count > 0) FModified = true;
  return written;
}

int64_t TKDXBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FBlob ? FBlob->Seek(Offset, Origin) : 0; }

}  // namespace orrivane
