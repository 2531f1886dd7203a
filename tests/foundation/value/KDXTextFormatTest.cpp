// The base64 decoder of MIMETOBIN: standard text decodes as everywhere, and
// odd text decodes as stored SQL texts expect.
#include "engine/foundation/value/KDXTextFormat.h"

#include <gtest/gtest.h>

#include "tests/foundation/CipherTestSupport.h"

namespace orrivane {
namespace {

using testing_support::ToHex;

struct DecodeCase {
  std::string_view Text;
  const char* Bytes;  // hex
};

const DecodeCase DecodeCases[] = {
    // RFC 4648's examples.
    {"", ""},
    {"Zg==", "66"},
    {"Zm8=", "666f"},
    {"Zm9v", "666f6f"},
    {"Zm9vYg==", "666f6f62"},
    {"Zm9vYmE=", "666f6f6261"},
    {"Zm9vYmFy", "666f6f626172"},
    {"+/+/", "fbffbf"},
    // Spaces, line breaks and other characters between the letters are dropped.
    {"Zm9v\r\nYm Fy", "666f6f626172"},
    {" Z-m9*vY.mF\ty ", "666f6f626172"},
    {std::string_view("Zm9v\0YmFy", 9), "666f6f626172"},
    // Missing padding is supplied.
    {"Zg", "66"},
    {"Zm8", "666f"},
    {"Zm9vYg", "666f6f62"},
    // A lone letter carries too few bits for a byte.
    {"Z", ""},
    // Each "=" inside the text stands for six zero bits and takes one byte
    // off the output: from where it stands while the owed count allows, else
    // from the end.
    {"QQ==QUJD", "41000041"},
    {"QUI=QUJD", "4142004142"},
    {"QQ=QUJD", "41001050"},
    // Four "=" alone give nothing; eight owe six bytes less four and so leave
    // two zero bytes.
    {"====", ""},
    {"=", ""},
    {"========", "0000"},
};

TEST(KDXTextFormat, MimeDecodeKeepsLettersAndChargesInnerPadding) {
  for (const DecodeCase& c : DecodeCases) {
    SCOPED_TRACE(std::string(c.Text));
    const std::string bytes = TStringFormat_MIME64::Decode(c.Text);
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.Bytes);
  }
}

}  // namespace
}  // namespace orrivane
