// TKDXPPMdModel: the PPMd variant G context model, shared by the coder and the
// decoder so that both make the same decisions from the same symbols.
//
// The model lives in the sub-allocator's block, in the 32-bit layout of the
// author's coder with 32-bit block offsets in place of pointers:
//
//   context, one 12-byte unit:
//     offset 0  UInt16 NumStats   number of symbols seen in the context; 0
//                                 marks a context not built yet (see below)
//     offset 2  UInt16 SummFreq   sum of their frequencies plus the escape's
//     offset 4  UInt32 Stats      offset of the symbol list (NumStats >= 2)
//     offset 8  UInt32 Suffix     the context one symbol shorter (0 at order 0)
//   A context with one symbol (binary) keeps its only state in offsets 2-7.
//
//   state, 6 bytes (two per unit in a symbol list):
//     offset 0  Byte Symbol
//     offset 1  Byte Freq
//     offset 2  UInt32 Successor  the context that follows the symbol
//
// Variant G has no text area. Where the longest contexts are not built yet,
// the model keeps a chain of placeholder contexts (NumStats 0): each one's
// state records the symbol that followed and the next placeholder. When a
// symbol reaches a placeholder, the contexts between it and the known suffix
// are built from that record ("making the root"); at the longest order the
// placeholder itself becomes the context.
//
// Coding one symbol starts in MinContext. A binary context codes "its symbol
// or not" with an adaptive probability (BinSumm) chosen by the symbol's
// frequency, the last outcome and the size of the suffix. A larger context
// codes the symbol against the frequencies of its list and an escape. After an
// escape the symbols of that context are masked and the walk goes on in the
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

// A state in the sub-allocator's block (borrowed pointer; null for none).
// Trivial on purpose: arrays of states are not cleared before use; write
// TPPMdState{} for a null state.
struct TPPMdState {
  static constexpr int kSize = 6;
  uint8_t* P;

  uint8_t Symbol() const { return P[0]; }
  uint8_t Freq() const { return P[1]; }
  uint32_t Successor() const { return PPMdLoad32(P + 2); }
  void SetSymbol(uint8_t V) const { P[0] = V; }
  void SetFreq(unsigned V) const { P[1] = static_cast<uint8_t>(V); }
  void SetSuccessor(uint32_t V) const { PPMdStore32(P + 2, V); }
  void CopyFrom(TPPMdState From) const { std::memcpy(P, From.P, kSize); }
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

// A context in the sub-allocator's block (borrowed pointer).
struct TPPMdContext {
  uint8_t* P;

  unsigned NumStats() const { return PPMdLoad16(P); }
  // For a binary context these are its state's symbol and frequency bytes;
  // the model reads them so in one place, as the original does.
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
  void Init(unsigned InitValue);
  // The current estimate (1..1023), which also decays the sum a little.
  unsigned Mean() {
    unsigned r = Summ >> Shift;
    Summ = static_cast<uint16_t>(Summ - r);
    r &= 0x3FF;
    return r + (r == 0);
  }
  void Update();
};

class TKDXPPMdModel {
 public:
  static constexpr unsigned kBinScaleBits = 14;  // binary probabilities are out of 2^14
  // Variant G needs a context below its longest one: order 1 cannot run
  // (the author's coder takes 2..16 too).
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;

  TKDXPPMdModel() = default;
  TKDXPPMdModel(const TKDXPPMdModel&) = delete;
  TKDXPPMdModel& operator=(const TKDXPPMdModel&) = delete;

  // Takes MemoryBytes for the sub-allocator and builds the initial model of
  // MaxOrder (kMinOrder..kMaxOrder); false when the memory cannot be had or
  // the order is out of bounds.
  bool Start(unsigned MaxOrder, uint32_t MemoryBytes);

  // Codes one symbol through TCoder, which decides at each context whether the
  // symbol is there and which one it is (see KDXPPMd.cpp), then updates the
  // model. Returns the symbol, kPPMdEndOfData after an escape out of order 0,
  // or kPPMdFailure when the coder or the model cannot go on.
  template <class TCoder>
  int CodeSymbol(TCoder& Coder);

 private:
  static constexpr unsigned kSeeRows = 43;  // escape estimate rows by unmasked count

  TPPMdContext Ctx(uint32_t Offset) const { return {FAlloc.At(Offset)}; }
  TPPMdState StateAt(uint32_t Offset) const { return {FAlloc.At(Offset)}; }
  uint32_t Ref(TPPMdContext C) const { return FAlloc.OffsetOf(C.P); }
  TPPMdState Stats(TPPMdContext C) const { return StateAt(C.Stats()); }
  TPPMdContext Suffix(TPPMdContext C) const { return Ctx(C.Suffix()); }
  // The state of Symbol in C's list (NumStats >= 2), or a null state (and
  // the model marked broken) when it is not there.
  TPPMdState FindState(TPPMdContext C, uint8_t Symbol);

  void RestartModel();
  void ClearMask();
  void Mask(uint8_t Symbol) { FCharMask[Symbol] = FEscCount; }
  bool IsMasked(uint8_t Symbol) const { return FCharMask[Symbol] == FEscCount; }
  uint16_t& BinSummFor(TPPMdContext C);
  TPPMdSee* MakeEscFreq(unsigned Unmasked, unsigned& EscFreq);

  // The steps of one symbol: found in the first context's list, its binary
  // state, or a masked context's list; or escaped from the first context.
  void FoundFirst(TPPMdState S, bool AtHead);
  void FoundBinary(TPPMdState S, uint16_t& Prob);
  void EscapeBinary(TPPMdState S, uint16_t& Prob);
  void EscapeFirst(TPPMdState Stats, unsigned NumStats);
  void FoundMasked(TPPMdState S);
  // After the symbol: move on to its successor, or update the model.
  void NextContext();
  void UpdateModel();
  void UpdateSuffix(uint8_t Symbol, unsigned Freq, TPPMdState& SuffixState);
  bool AddSymbolToEscapedContexts(uint8_t Symbol, unsigned Freq, uint32_t Successor);
  bool MakeRoot(unsigned Skip, TPPMdState SuffixState);
  void Rescale();

  TKDXPPMdAllocator FAlloc;
  TPPMdContext FMinContext{};  // where the next symbol is coded
  TPPMdContext FMedContext{};  // where the last symbol's coding started
  TPPMdContext FMaxContext{};  // the newest placeholder, or a context built from it
  TPPMdState FFoundState{};    // the state of the last symbol
  unsigned FMaxOrder = 0;
  unsigned FOrderFall = 0;   // MaxOrder less the order of MinContext
  unsigned FInitEsc = 0;     // escape of a context that grows from binary; kept across restarts
  unsigned FPrevSuccess = 0;
  unsigned FNumMasked = 0;  // symbols masked so far for the current symbol
  bool FBroken = false;     // a walk did not find what the model's structure promises

  uint8_t FCharMask[256] = {};  // symbols masked for the current symbol: == FEscCount
  uint8_t FEscCount = 0;

  uint8_t FNS2Indx[256] = {};
  uint8_t FNS2BSIndx[256] = {};
  TPPMdSee FDummySee;  // for the 256-symbol context, whose escape is always 1
  TPPMdSee FSee[kSeeRows][8];
  uint16_t FBinSumm[128][16] = {};
};

template <class TCoder>
int TKDXPPMdModel::CodeSymbol(TCoder& Coder) {
  if (FBroken) return kPPMdFailure;
  bool found;
  const TPPMdContext first = FMinContext;
  const unsigned firstStats = first.NumStats();
  if (firstStats != 1) {
    if (firstStats == 0 || firstStats > 256) return kPPMdFailure;
    const TPPMdState stats = Stats(first);
    const int index = Coder.CodeFirst(stats, firstStats, first.SummFreq());
    if (index < 0) return kPPMdFailure;
    found = static_cast<unsigned>(index) < firstStats;
    if (found)
      FoundFirst(stats + index, index == 0);
    else
      EscapeFirst(stats, firstStats);
  } else {
    uint16_t& prob = BinSummFor(first);
    const TPPMdState one = first.OneState();
    const int hit = Coder.CodeBinary(prob, one.Symbol());
    if (hit < 0) return kPPMdFailure;
    found = hit != 0;
    if (found)
      FoundBinary(one, prob);
    else
      EscapeBinary(one, prob);
  }

  TPPMdState candidates[256];
  while (!found) {
    // Contexts whose symbols are all masked code nothing.
    do {
      FOrderFall++;
      if (FMinContext.Suffix() == 0) return kPPMdEndOfData;
      FMinContext = Suffix(FMinContext);
    } while (FMinContext.NumStats() == FNumMasked);

    // The symbols not seen in the longer contexts, in list order.
    const unsigned numStats = FMinContext.NumStats();
    if (numStats > 256) return kPPMdFailure;
    TPPMdState s = Stats(FMinContext);
    unsigned count = 0;
    unsigned hiCnt = 0;
    // Branch-free: masked symbols are written and then overwritten.
    for (unsigned i = 0; i < numStats; i++, ++s) {
      const unsigned open = !IsMasked(s.Symbol());
      hiCnt += s.Freq() & (0u - open);
      candidates[count] = s;
      count += open;
    }
    // Every masked symbol is in this context too.
    if (count + FNumMasked != numStats) return kPPMdFailure;
    unsigned escFreq;
    TPPMdSee* see = MakeEscFreq(count, escFreq);
    const int index = Coder.CodeMasked(candidates, count, hiCnt, escFreq);
    if (index < 0) return kPPMdFailure;
    found = static_cast<unsigned>(index) < count;
    if (found) {
      see->Update();
      FoundMasked(candidates[index]);
    } else {
      see->Summ = static_cast<uint16_t>(see->Summ + hiCnt + escFreq);
      for (unsigned i = 0; i < count; i++) Mask(candidates[i].Symbol());
      FNumMasked = numStats;
    }
  }

  const int symbol = FFoundState.Symbol();
  NextContext();
  return FBroken ? kPPMdFailure : symbol;
}

}  // namespace orrivane
