/*
 * Checks how TKDXVariant writes itself to a stream and reads itself back. The checks cover the
 * exact bytes, loading over a variant that held something else, repair of damaged sizes, and a
 * distinct error code for each field a short stream cuts off. Saved captures a variant's bytes
 * through a memory stream. ShortStream accepts only a fixed number of bytes, so a write fails at a
 * chosen field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/foundation/value/KDXVariant.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/Hex.h"

namespace orrivane {
namespace {

using testing::BytesToHex;
using testing::HexToBytes;

std::vector<uint8_t> Saved(const TKDXVariant& V) {
  TKDXMemoryStream s;
  V.SaveToStream(s);
  std::vector<uint8_t> out(static_cast<size_t>(s.GetSize()));
  s.SetPosition(0);
  s.Read(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

// A stream that takes at most Room bytes, to fail writes part-way.
class ShortStream : public TStream {
 public:
  explicit ShortStream(int32_t Room) : FRoom(Room) {}
  void SetSize(int64_t) override {}
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t Count) override {
    // Writes only what fits below Room and reports that count: with Room 4, a 4-byte write at
    // position 2 returns 2.
    int32_t n = std::min(Count, FRoom - FPosition);
    FPosition += n;
    return n;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == soBeginning) FPosition = static_cast<int32_t>(Offset);
    // Seeking from the end treats Room as the stream size, which is the size the write errors
    // report.
    if (Origin == soEnd) FPosition = FRoom + static_cast<int32_t>(Offset);
    return FPosition;
  }

 private:
  int32_t FRoom;
  int32_t FPosition = 0;
};

// Each form is a type byte and a null byte, 00 for present and FF for NULL; a present value then
// adds a 4-byte little-endian size and its bytes. Text sizes count the terminator, and true is
// stored as FF FF. In the time stamp, 5A 95 0A 00 is 693594 and E8 03 00 00 is 1000.
TEST(KDXVariantStream, StoredFormIsByteExact) {
  struct Case {
    std::function<void(TKDXVariant&)> Set;
    const char* Bytes;
  } cases[] = {
      {[](TKDXVariant& v) { v.Clear(bftInteger); }, "07 FF"},
      {[](TKDXVariant&) {}, "00 FF"},
      {[](TKDXVariant& v) { v.SetAsInteger(5); }, "07 00 04 00 00 00 05 00 00 00"},
      {[](TKDXVariant& v) { v.SetAsString("ab"); }, "03 00 03 00 00 00 61 62 00"},
      {[](TKDXVariant& v) { v.SetAsWideString(u"a"); }, "04 00 04 00 00 00 61 00 00 00"},
      {[](TKDXVariant& v) { v.SetAsBoolean(true); }, "15 00 02 00 00 00 FF FF"},
      {[](TKDXVariant& v) { v.SetAsTimeStamp({693594, 1000}); }, "11 00 08 00 00 00 5A 95 0A 00 E8 03 00 00"},
      {[](TKDXVariant& v) {
         v.SetAsInteger(5);
         v.SetNull();
       },
       "07 FF"},
      // Flagged present but holding nothing: written as NULL.
      {[](TKDXVariant& v) { v.SetDataBuffer(nullptr, 4, bftInteger, false); }, "07 FF"},
  };
  for (const Case& c : cases) {
    TKDXVariant v;
    c.Set(v);
    EXPECT_EQ(BytesToHex(Saved(v)), c.Bytes);
  }
}

TEST(KDXVariantStream, LoadingGivesBackTypeNullStateSizeAndBytes) {
  // Each form is loaded over a variant that held a STRING and then saves back unchanged, the null
  // byte 01 included; the last form is a FLOAT of 1.5.
  for (const char* form : {"07 FF", "07 01", "03 00 03 00 00 00 61 62 00", "0D 00 08 00 00 00 00 00 00 00 00 00 F8 3F"}) {
    std::vector<uint8_t> bytes = HexToBytes(form);
    TKDXMemoryStream s;
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    TKDXVariant v(bftString);
    v.SetAsString("old");
    v.LoadFromStream(s);
    EXPECT_EQ(BytesToHex(Saved(v)), form);
    // Loading consumes exactly the form's bytes.
    EXPECT_EQ(s.Position(), s.GetSize());
  }
  std::vector<uint8_t> d = HexToBytes("0D 00 08 00 00 00 00 00 00 00 00 00 F8 3F");
  TKDXMemoryStream s;
  s.Write(d.data(), static_cast<int32_t>(d.size()));
  s.SetPosition(0);
  TKDXVariant v;
  v.LoadFromStream(s);
  EXPECT_EQ(v.DataType(), bftFloat);
  EXPECT_EQ(v.GetAsDouble(), 1.5);
  // After loading, the variant owns its buffer rather than borrowing it.
  EXPECT_FALSE(v.DataNotOwned());
}

// A damaged form whose size does not fit its type (a number shorter than its
// width, a text without its terminator) loads into a value every reader can
// walk: missing bytes of a number read as zero, a text ends where its bytes do.
TEST(KDXVariantStream, DamagedSizesLoadIntoWellFormedValues) {
  // Resaving shows the repair. A one-byte integer saves at its full 4 bytes, and a 4-byte time
  // stamp gains a zero time. A 6-byte integer drops its two extra bytes. Text gains its
  // terminator. The odd third byte of a wide text becomes a whole character plus a terminator, 6
  // bytes in all.
  struct Case {
    const char* Form;
    const char* AsString;
    const char* Resaved;
  } cases[] = {
      {"07 00 01 00 00 00 05", "5", "07 00 04 00 00 00 05 00 00 00"},
      {"0D 00 01 00 00 00 00", "0", "0D 00 08 00 00 00 00 00 00 00 00 00 00 00"},
      {"11 00 04 00 00 00 5A 95 0A 00", "12/30/1899", "11 00 08 00 00 00 5A 95 0A 00 00 00 00 00"},
      {"07 00 06 00 00 00 05 00 00 00 07 07", "5", "07 00 04 00 00 00 05 00 00 00"},
      {"03 00 02 00 00 00 61 62", "ab", "03 00 03 00 00 00 61 62 00"},
      {"04 00 03 00 00 00 61 00 62", "ab", "04 00 06 00 00 00 61 00 62 00 00 00"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = HexToBytes(c.Form);
    TKDXMemoryStream s;
    s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    TKDXVariant v;
    v.LoadFromStream(s);
    EXPECT_EQ(v.GetAsString(), c.AsString) << c.Form;
    EXPECT_EQ(BytesToHex(Saved(v)), c.Resaved) << c.Form;
    TKDXVariant same;
    // A copy made by Assign compares equal to the repaired value.
    same.Assign(v, true);
    EXPECT_EQ(v.Compare(same), crEqual) << c.Form;
  }
}

TEST(KDXVariantStream, ShortStreamsNameTheFieldThatBroke) {
  struct Case {
    const char* Bytes;
    int32_t Code;
    const char* Message;
  } reads[] = {
      {"", 10183, "Cannot read from stream. Position = 0, Stream size = 0, Block size = 1, Bytes Read = 0 - Native error: 10183"},
      {"07", 10184, "Cannot read from stream. Position = 1, Stream size = 1, Block size = 1, Bytes Read = 0 - Native error: 10184"},
      {"07 00 04 00", 10185, "Cannot read from stream. Position = 2, Stream size = 4, Block size = 4, Bytes Read = 2 - Native error: 10185"},
      {"07 00 04 00 00 00 05", 10186, "Cannot read from stream. Position = 6, Stream size = 7, Block size = 4, Bytes Read = 1 - Native error: 10186"},
  };
  // Reads fail at the type byte, the null byte, the size and the data with 10183 to 10186. The
  // message gives the position, stream size, block size and bytes read.
  for (const Case& c : reads) {
    std::vector<uint8_t> bytes = HexToBytes(c.Bytes);
    TKDXMemoryStream s;
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    TKDXVariant v;
    EXPECT_TRUE(RaisesKDXError([&] { v.LoadFromStream(s); }, c.Code, c.Message)) << c.Bytes;
    // A failed load leaves the variant NULL.
    EXPECT_TRUE(v.IsNull());
  }
  TKDXVariant v;
  v.SetAsInteger(5);
  struct Write {
    int32_t Room;
    int32_t Code;
    const char* Message;
  } writes[] = {
      {0, 10179, "Cannot write to stream. Position = 0, Stream size = 0, Block size = 1, Bytes Write = 0 - Native error: 10179"},
      {1, 10180, "Cannot write to stream. Position = 1, Stream size = 1, Block size = 1, Bytes Write = 0 - Native error: 10180"},
      {4, 10181, "Cannot write to stream. Position = 2, Stream size = 4, Block size = 4, Bytes Write = 2 - Native error: 10181"},
      {8, 10182, "Cannot write to stream. Position = 6, Stream size = 8, Block size = 4, Bytes Write = 2 - Native error: 10182"},
  };
  // A Room of 0, 1, 4 or 8 cuts off the type byte, the null byte, the size or the data, giving
  // 10179 to 10182.
  for (const Write& w : writes) {
    ShortStream s(w.Room);
    EXPECT_TRUE(RaisesKDXError([&] { v.SaveToStream(s); }, w.Code, w.Message)) << w.Room;
  }
}

}  // namespace
}  // namespace orrivane
