// The byte fields and the BLOB fields.
//
// Native record formats:
//   TBytesField     Size bytes
//   TVarBytesField  UInt16 length, then Size bytes (the first length count)
// Their Value is a Variant array of bytes; a text is taken as its bytes.
//
// BLOB fields have no record format: they read and write the whole value
// through the dataset's BLOB stream (TDataSet::CreateBlobStream). TBlobField
// holds bytes (Value: a string of those bytes), TMemoField UTF-8 text,
// TWideMemoField UTF-16 text (two bytes a character, no terminator). Writing
// an empty value leaves an empty BLOB. Modified records that the BLOB was
// written since the record was read.
#pragma once

#include <string>
#include <vector>

#include "platform/data/Field.h"

namespace orrivane {

class TBytesField : public TField {
 public:
  explicit TBytesField(int32_t Size = 16) : TBytesField(ftBytes, Size) {}

  int32_t DataSize() const override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::vector<uint8_t> AsBytes() const;
  // Bytes beyond Size are cut off; TBytesField pads a shorter value with 0.
  void SetAsBytes(const std::vector<uint8_t>& Value);

 protected:
  TBytesField(TFieldType DataType, int32_t Size) : TField(DataType, Size) {}
};

class TVarBytesField final : public TBytesField {
 public:
  explicit TVarBytesField(int32_t Size = 16) : TBytesField(ftVarBytes, Size) {}
};

class TBlobField : public TField {
 public:
  // DataType is a BLOB type: ftBlob, ftGraphic, ftTypedBinary, ...
  explicit TBlobField(TFieldType DataType = ftBlob) : TField(DataType, 0) {}

  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  // The BLOB's bytes.
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;

  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

 protected:
  std::string ReadBlob() const;
  void WriteBlob(const void* Data, size_t Size);

 private:
  bool FModified = false;
};

class TMemoField final : public TBlobField {
 public:
  // DataType is ftMemo or ftFmtMemo.
  explicit TMemoField(TFieldType DataType = ftMemo) : TBlobField(DataType) {}
};

class TWideMemoField final : public TBlobField {
 public:
  TWideMemoField() : TBlobField(ftWideMemo) {}

  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;
};

}  // namespace orrivane
