// The crypto block of an encrypted database: what creation stores, and the
// password check of the open.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/storage/StorageTestSupport.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/os/Clock.h"
#include "tests/support/TempDir.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Opens Name in multi-user mode, with every other open-mode field left at its default, so each
// test here checks only what the password and the file decide.
void Open(TKDXDatabaseHeader& Header, const std::string& Name, const TKDXPassword& Password) {
  TKDXDatabaseOpenMode mode{.MultiUser = true};
  Header.OpenDatabaseFile(Name, Password, mode);
}

// Runs once for each cipher id that the instantiation below supplies.
class KDXDatabaseHeaderCryptoTest : public ::testing::TestWithParam<TKDXCipherId> {};

TEST_P(KDXDatabaseHeaderCryptoTest, TheCheckBlockIsStoredEncipheredNextToTheCrcOfItsPlainBytes) {
  const TKDXCipherId id = GetParam();
  TempDir dir;
  std::string name = dir.File("secret.db");
  ManualClock clock;
  const TEnv env = TEnv::System().WithClock(clock);
  clock.SetRandom(7);  // every check byte is 7
  {
    TKDXDatabaseHeader header(env);
    // Creates an encrypted file with extent size 8 and page size 4096; the inner scope destroys
    // the header before the raw bytes are read.
    header.CreateDatabaseFile(name, {"Geheim!", id}, 8, 4096);
    EXPECT_TRUE(header.IsEncrypted());
  }
  std::vector<uint8_t> bytes = ReadFileBytes(name);
  EXPECT_EQ(bytes[43], 0xFF) << "Encrypted";
  // The crypto block starts right after the 76-byte main header: a size of 280, the cipher id, a
  // zero byte, the 256-byte check block, its CRC, then 16 zero bytes.
  const uint8_t* crypto = bytes.data() + 76;
  EXPECT_EQ(GetUInt16(crypto), 280);
  EXPECT_EQ(crypto[2], id);
  EXPECT_EQ(crypto[3], 0);
  EXPECT_EQ(GetUInt32(crypto + 260), 0xDC0D0B9Bu) << "the engine's CRC-32 (start 0) of 256 bytes of 7";
  EXPECT_EQ(std::vector<uint8_t>(crypto + 264, crypto + 280), std::vector<uint8_t>(16, 0));

  // Copies the stored check block, then deciphers it with the creation password to show it holds
  // the 256 plain bytes of 7.
  std::vector<uint8_t> check(crypto + 4, crypto + 260);
  EXPECT_NE(check, std::vector<uint8_t>(256, 7)) << "stored enciphered";
  TKDXPageCiphers ciphers("Geheim!");
  ASSERT_TRUE(ciphers.DecryptPage(id, check.data(), 256));
  EXPECT_EQ(check, std::vector<uint8_t>(256, 7));

  TKDXDatabaseHeader header(env);
  // (id + 1) % 8 always gives a different id in 0..7: for example, id 7 asks for 0. The open still
  // succeeds and takes the cipher id stored in the file.
  Open(header, name, {"Geheim!", static_cast<TKDXCipherId>((id + 1) % 8)});
  EXPECT_EQ(header.Password().CipherId, id) << "the file's cipher wins";
  EXPECT_EQ(header.CipherId(), id);
  ASSERT_NE(header.PageCiphers(), nullptr);
  header.CloseDatabaseFile();
  // Closing drops the page ciphers, so the same header object can open again below.
  EXPECT_EQ(header.PageCiphers(), nullptr);

  // The password differs only in the case of its first letter and is refused; the file is closed
  // again afterwards.
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, name, {"geheim!", id}); }, 30445,
              "Cannot open database - incorrect password - Native error: 30445"));
  EXPECT_FALSE(header.File().IsOpen());
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, name, {"", id}); }, 30445,
              "Cannot open database - incorrect password - Native error: 30445"));
}

// Range is end-exclusive, so the suite covers cipher ids 0 through 7.
INSTANTIATE_TEST_SUITE_P(EveryCipher, KDXDatabaseHeaderCryptoTest, ::testing::Range<TKDXCipherId>(0, 8));

TEST(KDXDatabaseHeaderCryptoTest, ThePasswordOfAnUnencryptedDatabaseIsIgnored) {
  TempDir dir;
  std::string name = dir.File("plain.db");
  {
    TKDXDatabaseHeader header(TEnv::System());
    header.CreateDatabaseFile(name, {}, 8, 4096);
  }
  TKDXDatabaseHeader header(TEnv::System());
  // A password and cipher id 3 are passed to a file created without one; the open still succeeds
  // and sets up no ciphers.
  Open(header, name, {"anything", 3});
  EXPECT_FALSE(header.IsEncrypted());
  EXPECT_EQ(header.PageCiphers(), nullptr);
}

TEST(KDXDatabaseHeaderCryptoTest, ACipherIdThatNamesNoCipherNeverPassesForEncryption) {
  TempDir dir;
  std::string name = dir.File("odd.db");
  TKDXDatabaseHeader header(TEnv::System());
  // Id 8 lies just past the range that the parameterized test covers.
  EXPECT_TRUE(RaisesKDXError([&] { header.CreateDatabaseFile(name, {"pw", 8}, 8, 4096); }, 20237,
              "Invalid database format - Native error: 20237"));
  EXPECT_FALSE(header.File().IsOpen());
  EXPECT_EQ(header.PageCiphers(), nullptr);
  // Refused before the file is touched: an old database of that name stays
  // as it was.
  header.CreateDatabaseFile(name, {}, 8, 4096);
  header.CloseDatabaseFile();
  const std::vector<uint8_t> old = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { header.CreateDatabaseFile(name, {"pw", 8}, 8, 4096); }, 20237,
              "Invalid database format - Native error: 20237"));
  EXPECT_EQ(ReadFileBytes(name), old);

  // A file whose cipher id was changed to one that names no cipher: its
  // check block must not open for any password, the right one included.
  header.CreateDatabaseFile(name, {"pw", 0}, 8, 4096);
  header.CloseDatabaseFile();
  std::vector<uint8_t> bytes = ReadFileBytes(name);
  // Byte 2 of the crypto block is the cipher id; 9 lies outside 0..7.
  bytes[76 + 2] = 9;
  WriteFileBytes(name, bytes);
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, name, {"pw", 0}); }, 30445,
              "Cannot open database - incorrect password - Native error: 30445"));

  // A changed check byte fails too.
  bytes[76 + 2] = 0;
  // Flips the low bit of one byte in the middle of the check block and restores the valid cipher
  // id, so only the check bytes are wrong.
  bytes[76 + 4 + 100] ^= 1;
  WriteFileBytes(name, bytes);
  EXPECT_TRUE(RaisesKDXError([&] { Open(header, name, {"pw", 0}); }, 30445,
              "Cannot open database - incorrect password - Native error: 30445"));
}

}  // namespace
}  // namespace orrivane
