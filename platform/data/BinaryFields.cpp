// Byte fields over their record formats, and BLOB fields over the
// dataset's BLOB streams.
#include "platform/data/BinaryFields.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/data/DataSet.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

// ---- TBytesField, TVarBytesField --------------------------------------------

int32_t TBytesField::DataSize() const { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

// GetData fills the whole record area; when it reports no data the result is empty. For ftVarBytes
// the first two bytes hold the length and only that many bytes after them are returned, capped at
// Size: with Size 16 and a stored length of 3, buffer bytes 2 to 4 come back.
std::vector<uint8_t> TBytesField::AsBytes() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()));
  if (!GetData(buffer.data())) return {};
  if (DataType() != ftVarBytes) return buffer;
  uint16_t length;
  std::memcpy(&length, buffer.data(), sizeof length);
  size_t count = std::min<size_t>(length, static_cast<size_t>(Size()));
  return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<ptrdiff_t>(count));
}

void TBytesField::SetAsBytes(const std::vector<uint8_t>& Value) {
  // The buffer starts zero-filled, so TBytesField pads a shorter value with zeros and the unused
  // tail of a var-bytes field is zero too.
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  size_t count = std::min(Value.size(), static_cast<size_t>(Size()));
  size_t start = 0;
  if (DataType() == ftVarBytes) {
    // count is already capped at Size, so the stored length never claims more bytes than the field
    // holds.
    uint16_t length = static_cast<uint16_t>(count);
    std::memcpy(buffer.data(), &length, sizeof length);
    start = 2;
  }
  std::copy_n(Value.begin(), count, buffer.begin() + static_cast<ptrdiff_t>(start));
  SetData(buffer.data());
}

// A null field gives Null; otherwise one array element per byte, bounds 0 to n-1, so an empty
// value gives bounds 0 to -1.
Variant TBytesField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  std::vector<uint8_t> bytes = AsBytes();
  Variant result = Variant::CreateArray(0, static_cast<int32_t>(bytes.size()) - 1);
  for (size_t i = 0; i < bytes.size(); ++i) result.PutElement(static_cast<int32_t>(i), Variant(bytes[i]));
  return result;
}

// Null or Empty clears the field. Every array element must lie in 0 to 255; the first one outside
// raises a range error before anything is written. Any other variant is taken as text and stored
// as its bytes.
void TBytesField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    SetData(nullptr);
  } else if (Value.IsArray()) {
    std::vector<uint8_t> bytes;
    for (int32_t i = Value.ArrayLowBound(); i <= Value.ArrayHighBound(); ++i) {
      int64_t byte = Value.Element(i).AsInt64();
      if (byte < 0 || byte > std::numeric_limits<uint8_t>::max()) RangeError(std::to_string(byte));
      bytes.push_back(static_cast<uint8_t>(byte));
    }
    SetAsBytes(bytes);
  } else {
    SetAsString(Value.AsString());
  }
}

std::string TBytesField::AsString() const {
  std::vector<uint8_t> bytes = AsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBytesField::SetAsString(const std::string& Value) { SetAsBytes(std::vector<uint8_t>(Value.begin(), Value.end())); }

// ---- TBlobField, TMemoField -------------------------------------------------

std::string TBlobField::ReadBlob() const {
  // CreateBlobStream takes a non-const field, hence the const_cast; the stream is opened for
  // reading only. With no stream the value reads as empty.
  std::unique_ptr<TStream> stream = CheckDataSet().CreateBlobStream(const_cast<TBlobField&>(*this), bmRead);
  std::string result;
  if (!stream) return result;
  char chunk[8192];
  // Reads 8 KiB at a time until Read returns zero or less.
  for (int32_t count; (count = stream->Read(chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<size_t>(count));
  return result;
}

void TBlobField::WriteBlob(const void* Data, size_t Size) {
  std::unique_ptr<TStream> stream = CheckDataSet().CreateBlobStream(*this, bmWrite);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  size_t written = 0;
  while (stream && written < Size) {
    // The stream counts in int32_t, so a value larger than its maximum is written in several
    // calls.
    int32_t count = static_cast<int32_t>(std::min<size_t>(Size - written, std::numeric_limits<int32_t>::max()));
    int32_t done = stream->Write(bytes + written, count);
    // A write that takes nothing ends the loop, leaving written short of Size for the check below.
    if (done <= 0) break;
    written += static_cast<size_t>(done);
  }
  // A stream that takes less than it was given lost data: say so.
  if (written < Size) DatabaseErrorFmt("Cannot write the value of BLOB field '%s'", {DisplayName()});
}

Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(ReadBlob());
}

void TBlobField::SetAsVariant(const Variant& Value) {
  // Null or Empty writes an empty BLOB; PeekString uses a variant that already holds a string
  // without converting it.
  if (Value.IsNull() || Value.IsEmpty())
    WriteBlob(nullptr, 0);
  else if (const std::string* bytes = Value.PeekString())
    SetAsString(*bytes);
  else
    SetAsString(Value.AsString());
}

std::string TBlobField::AsString() const { return ReadBlob(); }

void TBlobField::SetAsString(const std::string& Value) { WriteBlob(Value.data(), Value.size()); }

// ---- TWideMemoField ---------------------------------------------------------

std::u16string TWideMemoField::AsWideString() const {
  std::string bytes = ReadBlob();
  // The size is halved, so an odd trailing byte is dropped: 5 bytes give 2 characters.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// Two bytes per character and no terminator, matching what AsWideString reads back.
void TWideMemoField::SetAsWideString(const std::u16string& Value) { WriteBlob(Value.data(), Value.size() * 2); }

Variant TWideMemoField::GetAsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsWideString());
}

void TWideMemoField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    WriteBlob(nullptr, 0);
  else if (const std::u16string* text = Value.PeekWideString())
    SetAsWideString(*text);
  else
    SetAsWideString(Value.AsWideString());
}

// The text is stored as UTF-16; AsString and SetAsString convert to and from UTF-8 at the
// boundary.
std::string TWideMemoField::AsString() const { return Utf16ToUtf8(AsWideString()); }

void TWideMemoField::SetAsString(const std::string& Value) { SetAsWideString(Utf8ToUtf16(Value)); }

}  // namespace orrivane
