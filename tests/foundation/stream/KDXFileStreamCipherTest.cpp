// What a temporary file stream leaves in its file: two versions of bytes
// written at one place, and zeros filling a gap, must give away nothing of
// what was written (as a key stream reused, or laid bare, would: XORed, the
// two versions would be the XOR of the plaintexts). The stream itself reads
// back every byte at any offset and length, as a plain file would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/stream/KDXFileStream.h"
#include "tests/support/ForwardingFileSystem.h"

namespace orrivane {
namespace {

// Keeps a view of the last handle it opened, so that a test can read the
// bytes the file really holds.
class PeekingFiles : public testing::ForwardingFileSystem {
 public:
  std::string Raw(int64_t Position, int64_t Count) {
    std::string bytes(static_cast<size_t>(Count), '\0');
    int64_t done = 0;
    EXPECT_EQ(FLast->ReadAt(bytes.data(), Position, Count, done), 0);
    bytes.resize(static_cast<size_t>(done));
    return bytes;
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    FLast = Inner.get();
    return Inner;
  }

 private:
  File* FLast = nullptr;  // owned by the stream
};

std::string Xor(const std::string& A, const std::string& B) {
  std::string out(std::min(A.size(), B.size()), '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(A[i] ^ B[i]);
  return out;
}

std::string Text(size_t Count, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::string text(Count, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

void WriteAt(TKDXFileStream& S, int64_t Position, const std::string& Bytes) {
  S.SetPosition(Position);
  ASSERT_EQ(S.Write(Bytes.data(), static_cast<int32_t>(Bytes.size())), static_cast<int32_t>(Bytes.size()));
}

TEST(KDXFileStreamCipherTest, TwoVersionsWrittenAtOnePlaceRevealNothingByXor) {
  struct Case {
    int64_t Position, Count;
  } cases[] = {{0, 4096}, {100, 333}, {4090, 20}, {65530, 70000}, {7, 1}};
  for (const Case& c : cases) {
    PeekingFiles files;
    auto s = TKDXFileStream::CreateTemporary(files);
    // The bytes are judged over at least the 16 around the write, so that a
    // short write cannot pass by chance (one byte agrees in 1 of 256 runs).
    const int64_t from = c.Position / 16 * 16, count = std::max<int64_t>(c.Position + c.Count, from + 16) - from;
    const auto plain = [&] {
      std::string bytes(static_cast<size_t>(count), '\0');
      s->SetPosition(from);
      bytes.resize(static_cast<size_t>(std::max(s->Read(bytes.data(), static_cast<int32_t>(count)), 0)));
      return bytes;
    };
    const std::string first = Text(static_cast<size_t>(c.Count), 1), second = Text(static_cast<size_t>(c.Count), 2);
    WriteAt(*s, c.Position, first);
    const std::string before = files.Raw(from, count), plainBefore = plain();
    WriteAt(*s, c.Position, second);
    const std::string after = files.Raw(from, count), plainAfter = plain();
    ASSERT_GE(plainBefore.size(), static_cast<size_t>(c.Position + c.Count - from));
    EXPECT_NE(Xor(before, after), Xor(plainBefore, plainAfter)) << c.Position << "+" << c.Count;
    if (c.Count >= 16) {
      EXPECT_EQ(before.find(first.substr(0, 16)), std::string::npos) << "no text in the clear";
    }
  }
}

TEST(KDXFileStreamCipherTest, AGapFilledWithZerosRevealsNothing) {
  // The gap before a write past the end is filled in the file; what fills
  // it, XORed with what later lands there, must not be the text.
  struct Case {
    int64_t Gap, Position, Count;
  } cases[] = {{5000, 0, 4096}, {70000, 1234, 5000}, {40, 3, 30}};
  for (const Case& c : cases) {
    PeekingFiles files;
    auto s = TKDXFileStream::CreateTemporary(files);
    WriteAt(*s, c.Gap, "x");
    const std::string gap = files.Raw(c.Position, c.Count);
    ASSERT_EQ(gap.size(), static_cast<size_t>(c.Count));
    const std::string text = Text(static_cast<size_t>(c.Count), 3);
    WriteAt(*s, c.Position, text);
    EXPECT_NE(Xor(gap, files.Raw(c.Position, c.Count)), text) << c.Gap;
    EXPECT_NE(gap, std::string(static_cast<size_t>(c.Count), '\0')) << "the gap is enciphered too";
  }
}

TEST(KDXFileStreamCipherTest, ReadsBackAsAPlainFileAtAnyOffsetAndLength) {
  // Random writes, reads and size changes, each compared with a model of a
  // plain file (a write past the end fills the gap with zeros; growing the
  // size adds zeros).
  PeekingFiles files;
  auto s = TKDXFileStream::CreateTemporary(files);
  std::string model;
  std::mt19937 random(11);
  for (int step = 0; step < 3000; ++step) {
    const int op = static_cast<int>(random() % 8);
    const int64_t position = random() % 20000;
    const int64_t count = random() % 3 == 0 ? random() % 40 : random() % 9000;
    if (op < 4) {
      const std::string text = Text(static_cast<size_t>(count), static_cast<uint32_t>(step));
      WriteAt(*s, position, text);
      // A write of nothing leaves the size, as with a plain file.
      if (count > 0) {
        if (model.size() < static_cast<size_t>(position + count)) model.resize(static_cast<size_t>(position + count));
        model.replace(static_cast<size_t>(position), text.size(), text);
      }
    } else if (op < 7) {
      s->SetPosition(position);
      std::string back(static_cast<size_t>(count), '?');
      back.resize(static_cast<size_t>(s->Read(back.data(), static_cast<int32_t>(count))));
      const std::string expected = position < static_cast<int64_t>(model.size())
                                       ? model.substr(static_cast<size_t>(position), static_cast<size_t>(count))
                                       : std::string();
      ASSERT_EQ(back, expected) << "step " << step << ": " << position << "+" << count;
    } else {
      s->SetSize(position);
      model.resize(static_cast<size_t>(position));
    }
    ASSERT_EQ(s->GetSize(), static_cast<int64_t>(model.size())) << "step " << step;
    ASSERT_EQ(s->Seek(0, soEnd), static_cast<int64_t>(model.size()));
  }
}

}  // namespace
}  // namespace orrivane
