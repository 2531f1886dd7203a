// One field value copied between two fields.
#include "engine/foundation/value/KDXCopyFieldValue.h"

#include <string>
#include <vector>

#include "platform/data/BinaryFields.h"
#include "platform/data/DataSet.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

// The stream comes from the field's own dataset, and the caller owns it; `Mode` picks reading or
// writing.
std::unique_ptr<TStream> OpenBlob(TField& Field, TBlobStreamMode Mode) {
  return Field.DataSet()->CreateBlobStream(Field, Mode);
}

// Reads from the stream's current position in 8 KB chunks until `Read` returns zero or less, so a
// position set beforehand skips the bytes before it.
std::string ReadRest(TStream& Stream) {
  std::string bytes;
  char chunk[8192];
  for (int32_t n; (n = Stream.Read(chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

void WriteAll(TStream& Stream, const void* Data, size_t Size) {
  // An empty value writes nothing at all.
  if (Size > 0) Stream.Write(Data, static_cast<int32_t>(Size));
}

// The header a picture BLOB of the old graphic fields starts with; its N is
// the size of the picture that follows it.
bool HasGraphicHeader(TStream& Stream, int64_t Size) {
  // A BLOB of 7 bytes or fewer cannot hold the 8-byte header.
  if (Size <= 7) return false;
  uint8_t header[8];
  // This read moves the position, so the caller must set the position again afterwards.
  if (Stream.Read(header, 8) != 8) return false;
  // For example, a 108-byte BLOB whose header gives N = 100 matches, and its 8 header bytes are
  // dropped.
  return GetInt16(header) == 1 && GetUInt16(header + 2) == 0x0100 &&
         static_cast<int64_t>(GetInt32(header + 4)) + 8 == Size;
}

void CopyBlobToBlob(TField& Source, TField& Dest) {
  std::unique_ptr<TStream> from = OpenBlob(Source, bmRead);
  std::unique_ptr<TStream> to = OpenBlob(Dest, bmWrite);
  int64_t size = from->GetSize();
  // The position is set after the check because the check has already read 8 bytes.
  from->SetPosition(HasGraphicHeader(*from, size) ? 8 : 0);
  std::string bytes = ReadRest(*from);
  WriteAll(*to, bytes.data(), bytes.size());
}

bool SameBytes(TField& Source, TField& Dest) {
  // Two NULLs count as the same; exactly one NULL counts as different.
  if (Source.IsNull() || Dest.IsNull()) return Source.IsNull() && Dest.IsNull();
  auto* from = dynamic_cast<TBytesField*>(&Source);
  auto* to = dynamic_cast<TBytesField*>(&Dest);
  // A field that is not a `TBytesField` counts as different, so the value is still copied.
  return from && to && from->AsBytes() == to->AsBytes();
}

}  // namespace

void CopyFieldValue(TField& Source, TField& Dest) {
  if (Source.DataType() == ftVarBytes) {
    if (!SameBytes(Source, Dest)) Dest.SetAsVariant(Source.GetAsVariant());
  } else if (Source.DataType() == ftLargeint) {
    if (Source.IsNull())
      Dest.Clear();
    else
      Dest.SetAsLargeInt(Source.AsLargeInt());
  } else if (Source.IsBlob() && Dest.IsBlob()) {
    CopyBlobToBlob(Source, Dest);
  } else if (Source.DataType() == ftWideString && Dest.IsBlob()) {
    std::u16string text = Source.AsWideString();
    std::vector<uint8_t> bytes(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) PutUInt16(bytes.data() + 2 * i, text[i]);
    WriteAll(*OpenBlob(Dest, bmWrite), bytes.data(), bytes.size());
  } else if (Dest.DataType() == ftWideString && Source.IsBlob()) {
    std::string bytes = ReadRest(*OpenBlob(Source, bmRead));
    // A trailing odd byte is dropped: a 5-byte BLOB gives 2 characters.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(GetUInt16(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i));
    Dest.SetAsWideString(text);
  } else if (Dest.DataType() == ftLargeint) {
    // A NULL stays NULL: reading it as an integer would turn it into 0.
    if (Source.IsNull())
      Dest.Clear();
    else
      Dest.SetAsLargeInt(Source.AsInteger());
  } else {
    // Null handling and conversion are left to the fields' variant assignment.
    Dest.SetAsVariant(Source.GetAsVariant());
  }
}

}  // namespace orrivane
