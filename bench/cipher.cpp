// Page cipher throughput per id, against the bare Crypto++ block primitive
// over the same bytes in ECB (no chaining, no framework): the difference is
// what chaining mode 0 and the keyed-object lookup cost.
//   bench_cipher --benchmark_filter='BM_Page|BM_BareBlocks'
#include <benchmark/benchmark.h>

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/foundation/crypto/KDXPageCipher.h"

namespace orrivane {
namespace {

constexpr int32_t PageDataSize = 4056;

std::vector<uint8_t> Page() {
  std::vector<uint8_t> page(PageDataSize);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  return page;
}

void SetLabel(benchmark::State& State, TKDXCipherId Id) {
  State.SetLabel(FindPageCipher(Id)->Name);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * PageDataSize);
}

// Through the keyed objects of one password, as the page manager codes pages.
void BM_Page(benchmark::State& State) {
  const auto id = static_cast<TKDXCipherId>(State.range(0));
  const bool encrypt = State.range(1) != 0;
  TKDXPageCiphers ciphers("bench password");
  std::vector<uint8_t> page = Page();
  for (auto _ : State) {
    const bool done = encrypt ? ciphers.EncryptPage(id, page.data(), PageDataSize)
                              : ciphers.DecryptPage(id, page.data(), PageDataSize);
    if (!done) State.SkipWithError("page coding failed");
    benchmark::DoNotOptimize(page.data());
  }
  SetLabel(State, id);
}

constexpr uint8_t BareKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The primitive that id's cipher class runs, keyed once; for id 3 the
// three-key DES that does the same three DES operations per 8 bytes.
std::unique_ptr<CryptoPP::BlockTransformation> BarePrimitive(TKDXCipherId Id, bool Encrypt) {
  auto make = [Encrypt]<typename Algorithm>(size_t keyLength) -> std::unique_ptr<CryptoPP::BlockTransformation> {
    if (Encrypt) return std::make_unique<typename Algorithm::Encryption>(BareKey, keyLength);
    return std::make_unique<typename Algorithm::Decryption>(BareKey, keyLength);
  };
  switch (Id) {
    case 0: return make.operator()<CryptoPP::Rijndael>(16);
    case 1: return make.operator()<CryptoPP::Rijndael>(32);
    case 2: return make.operator()<CryptoPP::DES>(8);
    case 3: return make.operator()<CryptoPP::DES_EDE3>(24);
    case 4: return make.operator()<CryptoPP::Blowfish>(32);
    case 5: return make.operator()<CryptoPP::Twofish>(16);
    case 6: return make.operator()<CryptoPP::Twofish>(32);
    default: return make.operator()<CryptoPP::Square>(16);
  }
}

// One ProcessBlock call per block, as the framework makes them.
void BM_BareBlocks(benchmark::State& State) {
  const auto id = static_cast<TKDXCipherId>(State.range(0));
  const bool encrypt = State.range(1) != 0;
  auto primitive = BarePrimitive(id, encrypt);
  const size_t block = primitive->BlockSize();
  std::vector<uint8_t> page = Page();
  for (auto _ : State) {
    for (size_t at = 0; at + block <= page.size(); at += block) primitive->ProcessBlock(&page[at]);
    benchmark::DoNotOptimize(page.data());
  }
  SetLabel(State, id);
}

// Crypto++'s ECB path over the whole page, which may code several blocks at
// once (chaining mode 0 cannot when enciphering).
void BM_BareECB(benchmark::State& State) {
  const auto id = static_cast<TKDXCipherId>(State.range(0));
  const bool encrypt = State.range(1) != 0;
  auto primitive = BarePrimitive(id, encrypt);
  const size_t length = PageDataSize / primitive->BlockSize() * primitive->BlockSize();
  std::vector<uint8_t> page = Page();
  for (auto _ : State) {
    primitive->AdvancedProcessBlocks(page.data(), nullptr, page.data(), length, 0);
    benchmark::DoNotOptimize(page.data());
  }
  SetLabel(State, id);
}

// Arguments: cipher id, then 1 to encipher or 0 to decipher.
BENCHMARK(BM_Page)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1, 0}});
BENCHMARK(BM_BareBlocks)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1, 0}});
BENCHMARK(BM_BareECB)->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {1, 0}});

}  // namespace
}  // namespace orrivane

// Prints, per id and direction, the page time over the bare primitive's.
int main(int argc, char** argv) {
  using namespace orrivane;
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    for (int id = 0; id < KDXCipherIdCount; ++id)
      for (int encrypt : {1, 0}) {
        const std::string args = "/" + std::to_string(id) + "/" + std::to_string(encrypt);
        reporter.PrintRatio("BM_Page" + args, "BM_BareBlocks" + args);
      }
  });
}
