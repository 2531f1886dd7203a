// The PPM coder's entry points: the header word, and the two sides that drive
// the shared model through the range coder. The coder side knows the symbol
// and codes its interval; the decoder side finds the symbol whose interval
// holds the coded count. Everything else happens in TKDXPPMdModel.
#include "engine/foundation/compression/KDXPPMd.h"

#include <memory>
#include <new>

#include "engine/foundation/compression/KDXPPMdModel.h"
#include "engine/foundation/compression/KDXRangeCoder.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

constexpr uint32_t kVariantG = 6;  // letters counted from A = 0
constexpr uint32_t kBinScale = 1u << TKDXPPMdModel::kBinScaleBits;
constexpr int32_t kHeaderSize = 4;

// Each Code* call returns the index of the coded state, the number of
// candidates for an escape, or -1 when the range coder cannot go on.
class TEncoderSide {
 public:
  explicit TEncoderSide(TKDXRangeEncoder& Coder) : FCoder(Coder) {}
  void SetTarget(int Symbol) { FTarget = Symbol; }  // -1: the end-of-data symbol

  int CodeBinary(unsigned Prob, uint8_t Symbol) {
    if (Symbol == FTarget) return FCoder.EncodeShift(0, Prob, TKDXPPMdModel::kBinScaleBits) ? 1 : -1;
    return FCoder.EncodeShift(Prob, kBinScale - Prob, TKDXPPMdModel::kBinScaleBits) ? 0 : -1;
  }

  int CodeFirst(TPPMdState Stats, unsigned Count, unsigned SummFreq) {
    unsigned low = 0;
    for (unsigned i = 0; i < Count; i++, ++Stats) {
      if (Stats.Symbol() == FTarget) return FCoder.Encode(low, Stats.Freq(), SummFreq) ? static_cast<int>(i) : -1;
      low += Stats.Freq();
    }
    return low < SummFreq && FCoder.Encode(low, SummFreq - low, SummFreq) ? static_cast<int>(Count) : -1;
  }

  int CodeMasked(const TPPMdState* Candidates, unsigned Count, unsigned HiCnt, unsigned EscFreq) {
    unsigned total = HiCnt + EscFreq;
    unsigned low = 0;
    for (unsigned i = 0; i < Count; i++) {
      if (Candidates[i].Symbol() == FTarget)
        return FCoder.Encode(low, Candidates[i].Freq(), total) ? static_cast<int>(i) : -1;
      low += Candidates[i].Freq();
    }
    return FCoder.Encode(HiCnt, EscFreq, total) ? static_cast<int>(Count) : -1;
  }

 private:
  TKDXRangeEncoder& FCoder;
  int FTarget = -1;
};

// A count at or past the total cannot come from the coder: the input is damaged.
class TDecoderSide {
 public:
  explicit TDecoderSide(TKDXRangeDecoder& Coder) : FCoder(Coder) {}

  int CodeBinary(unsigned Prob, uint8_t) {
    uint32_t count = FCoder.GetCountShift(TKDXPPMdModel::kBinScaleBits);
    if (count >= kBinScale) return -1;
    if (count < Prob) {
      FCoder.Consume(0, Prob);
      return 1;
    }
    FCoder.Consume(Prob, kBinScale - Prob);
    return 0;
  }

  int CodeFirst(TPPMdState Stats, unsigned Count, unsigned SummFreq) {
    uint32_t count = FCoder.GetCount(SummFreq);
    if (count >= SummFreq) return -1;
    unsigned hiCnt = 0;
    for (unsigned i = 0; i < Count; i++, ++Stats) {
      hiCnt += Stats.Freq();
      if (hiCnt > count) {
        FCoder.Consume(hiCnt - Stats.Freq(), Stats.Freq());
        return static_cast<int>(i);
      }
    }
    FCoder.Consume(hiCnt, SummFreq - hiCnt);
    return static_cast<int>(Count);
  }

  int CodeMasked(const TPPMdState* Candidates, unsigned Count, unsigned HiCnt, unsigned EscFreq) {
    unsigned total = HiCnt + EscFreq;
    uint32_t count = FCoder.GetCount(total);
    if (count >= total) return -1;
    if (count >= HiCnt) {
      FCoder.Consume(HiCnt, EscFreq);
      return static_cast<int>(Count);
    }
    unsigned hiCnt = 0;
    for (unsigned i = 0;; i++) {
      hiCnt += Candidates[i].Freq();
      if (hiCnt > count) {
        FCoder.Consume(hiCnt - Candidates[i].Freq(), Candidates[i].Freq());
        return static_cast<int>(i);
      }
    }
  }

 private:
  TKDXRangeDecoder& FCoder;
};

// The model with its sub-allocator of MemoryMB; null when either cannot be had.
std::unique_ptr<TKDXPPMdModel> StartModel(unsigned Order, unsigned MemoryMB) {
  std::unique_ptr<TKDXPPMdModel> model(new (std::nothrow) TKDXPPMdModel);
  if (!model || !model->Start(Order, uint32_t{MemoryMB} << 20)) return nullptr;
  return model;
}

}  // namespace

int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity, int32_t Order,
                          int32_t MemoryMB) {
  if (InSize < 0 || (InBuf == nullptr && InSize > 0) || OutBuf == nullptr || OutCapacity < kHeaderSize ||
      Order < static_cast<int32_t>(TKDXPPMdModel::kMinOrder) ||
      Order > static_cast<int32_t>(TKDXPPMdModel::kMaxOrder) || MemoryMB < 1 || MemoryMB > 256)
    return 0;
  auto* out = static_cast<uint8_t*>(OutBuf);
  const uint32_t header = static_cast<uint32_t>(Order - 1) | static_cast<uint32_t>(MemoryMB - 1) << 4 | kVariantG << 12;
  PutUInt32(out, header);

  std::unique_ptr<TKDXPPMdModel> model = StartModel(static_cast<unsigned>(Order), static_cast<unsigned>(MemoryMB));
  if (!model) return 0;
  TKDXRangeEncoder coder(out + kHeaderSize, OutCapacity - kHeaderSize);
  TEncoderSide side(coder);
  const auto* in = static_cast<const uint8_t*>(InBuf);
  // One step past the input codes the end-of-data symbol.
  for (int64_t i = 0; i <= InSize; i++) {
    int target = i < InSize ? in[i] : kPPMdEndOfData;
    side.SetTarget(target);
    if (model->CodeSymbol(side) != target || coder.Overflowed()) return 0;
  }
  coder.Flush();
  if (coder.Overflowed()) return 0;
  return kHeaderSize + coder.Written();
}

int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity) {
  if (InBuf == nullptr || InSize < kHeaderSize || OutCapacity < 0 || (OutBuf == nullptr && OutCapacity > 0)) return 0;
  const auto* in = static_cast<const uint8_t*>(InBuf);
  const uint32_t header = GetUInt32(in);
  if (header >> 12 != kVariantG) return 0;

  std::unique_ptr<TKDXPPMdModel> model = StartModel((header & 0xF) + 1, ((header >> 4) & 0xFF) + 1);
  if (!model) return 0;
  TKDXRangeDecoder coder(in + kHeaderSize, InSize - kHeaderSize);
  TDecoderSide side(coder);
  auto* out = static_cast<uint8_t*>(OutBuf);
  // Every symbol but the last fills one output byte, so the loop ends.
  for (int32_t written = 0;;) {
    int symbol = model->CodeSymbol(side);
    if (symbol == kPPMdEndOfData) return written;
    if (symbol < 0 || written == OutCapacity) return 0;
    out[written++] = static_cast<uint8_t>(symbol);
  }
}

}  // namespace orrivane
