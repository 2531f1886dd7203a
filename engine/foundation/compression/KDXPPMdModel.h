// TKDXPPMdModel: the PPMd variant G context model, shared by the coder and the
// decoder so that both make the same decisions from the same symbols.
//
// The model lives in the sub-allocator's block. Its two record kinds:
//
//   context, one 12-byte unit:
//     offset 0  UInt16 NumStats   number of symbols seen in the context
//     offset 2  UInt16 SummFreq   sum of their frequencies plus the escape's
//     offset 4  UInt32 Stats      offset of the symbol list (NumStats >= 2)
//     offset 8  UInt32 Suffix     the context one symbol shorter (0 at order 0)
//   A binary context (NumStats = 1) keeps its only state in offsets 2-7.
//
//   state, 6 bytes (two per unit in a symbol list):
//     offset 0  Byte Symbol
//     offset 1  Byte Freq
//     offset 2  UInt16 low half, offset 4 UInt16 high half of Successor: the
//               context that follows the symbol, or a position in the text
//               area while that context has not been built yet
//
// Coding one symbol starts in the longest context (MinContext). A binary
// context codes "its symbol or not" with an adaptive probability (BinSumm)
// chosen by the symbol's frequency and a few bits of history. A larger context
// codes the symbol against the frequencies of its list and an escape. After an
// escape, the symbols of that context are masked and the walk goes on in the
// suffix; the escape frequency of such a masked context comes from the
// secondary escape estimation tables (See). The end-of-data symbol escapes
// through every context, out of order 0. When the sub-allocator runs out, the
// model starts afresh; the coder and the decoder do so at the same symbol.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/compression/KDXPPMdAllocator.h"

namespace orrivane {

// Results of TKDXPPMdModel::CodeSymbol besides a symbol 0..255.
inline constexpr int kPPMdEndOfData = -1;
inline constexpr int kPPMdFailure = -2;

inline uint16_t PPMdLoad16(const uint8_t* P) {
  uint16_t v;
  std::memcpy(&v, P, 2);
  return v;
}
inline uint32_t PPMdLoad32(const uint8_t* P) {
  uint32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
inline void PPMdStore16(uint8_t* P, uint16_t V) { std::memcpy(P, &V, 2); }
inline void PPMdStore32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

// A state in the sub-allocator's block (borrowed pointer).
// Trivial on purpose: arrays of states are not cleared before use.
struct TPPMdState {
  static constexpr int kSize = 6;
  uint8_t* P;

  uint8_t Symbol() const { return P[0]; }
  uint8_t Freq() const { return P[1]; }
  uint32_t Successor() const { return PPMdLoad16(P + 2) | uint32_t{PPMdLoad16(P + 4)} << 16; }
  void SetSymbol(uint8_t V) const { P[0] = V; }
  void SetFreq(unsigned V) const { P[1] = static_cast<uint8_t>(V); }
  void SetSuccessor(uint32_t V) const {
    PPMdStore16(P + 2, static_cast<uint16_t>(V));
    PPMdStore16(P + 4, static_cast<uint16_t>(V >> 16));
  }
  TPPMdState operator+(int N) const { return {P + N * kSize}; }
  TPPMdState operator-(int N) const { return {P - N * kSize}; }
  TPPMdState& operator++() {
    P += kSize;
    return *this;
  }
  TPPMdState& operator--() {
    P -= kSize;
    return *this;
  }
  bool operator==(const TPPMdState&) const = default;
};

// A state's six bytes by value.
struct TPPMdStateValue {
  uint8_t Bytes[TPPMdState::kSize];
  void Load(TPPMdState S) { std::memcpy(Bytes, S.P, TPPMdState::kSize); }
  void StoreTo(TPPMdState S) const { std::memcpy(S.P, Bytes, TPPMdState::kSize); }
  TPPMdState View() { return {Bytes}; }
};

// A context in the sub-allocator's block (borrowed pointer).
struct TPPMdContext {
  uint8_t* P;

  unsigned NumStats() const { return PPMdLoad16(P); }
  unsigned SummFreq() const { return PPMdLoad16(P + 2); }
  uint32_t Stats() const { return PPMdLoad32(P + 4); }
  uint32_t Suffix() const { return PPMdLoad32(P + 8); }
  TPPMdState OneState() const { return {P + 2}; }
  void SetNumStats(unsigned V) const { PPMdStore16(P, static_cast<uint16_t>(V)); }
  void SetSummFreq(unsigned V) const { PPMdStore16(P + 2, static_cast<uint16_t>(V)); }
  void SetStats(uint32_t V) const { PPMdStore32(P + 4, V); }
  void SetSuffix(uint32_t V) const { PPMdStore32(P + 8, V); }
  bool operator==(const TPPMdContext&) const = default;
};

// Secondary escape estimation: an adaptive mean of escape frequencies.
struct TPPMdSee {
  uint16_t Summ = 0;
  uint8_t Shift = 0;
  uint8_t Count = 0;
  // The current estimate, which also decays the sum a little.
  unsigned Mean() {
    unsigned r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    return r + (r == 0);
  }
  void Update();
};

class TKDXPPMdModel {
 public:
  static constexpr unsigned kBinScaleBits = 14;  // binary probabilities are out of 2^14

  TKDXPPMdModel() = default;
  TKDXPPMdModel(const TKDXPPMdModel&) = delete;
  TKDXPPMdModel& operator=(const TKDXPPMdModel&) = delete;

  // Takes MemoryBytes for the sub-allocator and builds the initial model of
  // MaxOrder (1..16); false when the memory cannot be had.
  bool Start(unsigned MaxOrder, uint32_t MemoryBytes);

  // Codes one symbol through TCoder, which decides at each context whether the
  // symbol is there and which one it is (see KDXPPMd.cpp), then updates the
  // model. Returns the symbol, kPPMdEndOfData after an escape out of order 0,
  // or kPPMdFailure when the coder or the model cannot go on.
  template <class TCoder>
  int CodeSymbol(TCoder& Coder);

 private:
  TPPMdContext Ctx(uint32_t Offset) const { return {FAlloc.At(Offset)}; }
  TPPMdState StateAt(uint32_t Offset) const { return {FAlloc.At(Offset)}; }
  uint32_t Ref(const uint8_t* P) const { return FAlloc.OffsetOf(P); }
  TPPMdState Stats(TPPMdContext C) const { return StateAt(C.Stats()); }
  TPPMdContext Suffix(TPPMdContext C) const { return Ctx(C.Suffix()); }
  // The state of Symbol in C, or a null state when the model is broken.
  TPPMdState FindState(TPPMdContext C, uint8_t Symbol) const;

  void RestartModel();
  uint16_t& BinSummFor(TPPMdContext C);
  TPPMdSee* MakeEscFreq(unsigned NumMasked, unsigned& EscFreq);
  void NewMask();
  void Mask(uint8_t Symbol) { FCharMask[Symbol] = FEscCount; }
  bool IsMasked(uint8_t Symbol) const { return FCharMask[Symbol] == FEscCount; }

  // Updates after a symbol found in the first context (at the head of its
  // list, elsewhere in it, or as a binary context's symbol) or after escapes.
  void Update1_0();
  void Update1();
  void UpdateBin();
  void Update2();
  void NextContext();
  void UpdateModel();
  uint32_t CreateSuccessors(bool Skip);
  void Rescale();

  TKDXPPMdAllocator FAlloc;
  TPPMdContext FMinContext{};  // where the next symbol is coded
  TPPMdContext FMaxContext{};  // the longest context of the current position
  TPPMdState FFoundState{};    // the state of the last symbol
  unsigned FMaxOrder = 0;
  unsigned FOrderFall = 0;  // how far the current position is below MaxOrder
  unsigned FInitEsc = 0;
  unsigned FPrevSuccess = 0;
  unsigned FHiBitsFlag = 0;
  int32_t FRunLength = 0;  // negative while recent symbols were not predicted
  int32_t FInitRL = 0;
  bool FBroken = false;  // a walk did not find what the model's structure promises

  uint8_t FCharMask[256] = {};  // symbols masked for the current symbol: == FEscCount
  uint8_t FEscCount = 0;

  uint8_t FNS2Indx[256] = {};
  uint8_t FNS2BSIndx[256] = {};
  uint8_t FHB2Flag[256] = {};
  TPPMdSee FDummySee;
  TPPMdSee FSee[25][16];
  uint16_t FBinSumm[128][64] = {};
};

template <class TCoder>
int TKDXPPMdModel::CodeSymbol(TCoder& Coder) {
  TPPMdContext c = FMinContext;
  unsigned numStats = c.NumStats();
  if (numStats != 1) {
    TPPMdState stats = Stats(c);
    int found = Coder.CodeFirst(stats, numStats, c.SummFreq());
    if (found < 0) return kPPMdFailure;
    if (static_cast<unsigned>(found) < numStats) {
      FFoundState = stats + found;
      int symbol = FFoundState.Symbol();
      if (found == 0) {
        Update1_0();
      } else {
        FPrevSuccess = 0;
        Update1();
      }
      return FBroken ? kPPMdFailure : symbol;
    }
    FPrevSuccess = 0;
    FHiBitsFlag = FHB2Flag[FFoundState.Symbol()];
    NewMask();
    for (unsigned i = 0; i < numStats; i++) Mask((stats + static_cast<int>(i)).Symbol());
  } else {
    uint16_t& prob = BinSummFor(c);
    TPPMdState one = c.OneState();
    int hit = Coder.CodeBinary(prob, one.Symbol());
    if (hit < 0) return kPPMdFailure;
    // The probability moves a 1/128th of the way towards what happened.
    unsigned mean = (prob + (1u << (7 - 2))) >> 7;
    if (hit) {
      prob = static_cast<uint16_t>(prob + (1u << 7) - mean);
      FFoundState = one;
      int symbol = one.Symbol();
      UpdateBin();
      return FBroken ? kPPMdFailure : symbol;
    }
    prob = static_cast<uint16_t>(prob - mean);
    static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    FInitEsc = kExpEscape[prob >> 10];
    NewMask();
    Mask(one.Symbol());
    FPrevSuccess = 0;
  }

  TPPMdState candidates[256];
  for (;;) {
    unsigned numMasked = FMinContext.NumStats();
    do {
      FOrderFall++;
      if (FMinContext.Suffix() == 0) return kPPMdEndOfData;
      FMinContext = Suffix(FMinContext);
    } while (FMinContext.NumStats() == numMasked);

    // The symbols not seen in the longer contexts, in list order.
    TPPMdState s = Stats(FMinContext);
    unsigned total = FMinContext.NumStats();
    unsigned count = 0;
    unsigned hiCnt = 0;
    // Branch-free: masked symbols are written and then overwritten.
    for (unsigned i = 0; i < total && count < 256; i++, ++s) {
      unsigned open = !IsMasked(s.Symbol());
      hiCnt += s.Freq() & (0u - open);
      candidates[count] = s;
      count += open;
    }
    unsigned escFreq;
    TPPMdSee* see = MakeEscFreq(numMasked, escFreq);
    int found = Coder.CodeMasked(candidates, count, hiCnt, escFreq);
    if (found < 0) return kPPMdFailure;
    if (static_cast<unsigned>(found) < count) {
      see->Update();
      FFoundState = candidates[found];
      int symbol = FFoundState.Symbol();
      Update2();
      return FBroken ? kPPMdFailure : symbol;
    }
    see->Summ = static_cast<uint16_t>(see->Summ + hiCnt + escFreq);
    for (unsigned i = 0; i < count; i++) Mask(candidates[i].Symbol());
  }
}

}  // namespace orrivane
