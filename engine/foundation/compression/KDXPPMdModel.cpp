// The update rules of the PPMd variant G model: the start and restart of the
// model, frequency updates and rescaling, the escape estimates, and the
// building of contexts from placeholders (information inheritance: a new
// context's first symbol gets a frequency derived from what its suffix
// knows).
//
// Every rule, and the order of its steps, follows the author's variant G
// coder, since the coded bytes depend on each of them; KDXPPMdTest checks
// them against the reference streams. Where the original would run off a
// list or follow a null reference on a model that its own rules cannot
// produce, this one marks the model broken and the call fails.
#include "engine/foundation/compression/KDXPPMdModel.h"

#include <algorithm>

namespace orrivane {
namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kInterval = 1u << kPeriodBits;  // one step of a binary probability

void SwapStates(TPPMdState A, TPPMdState B) {
  uint8_t tmp[TPPMdState::kSize];
  std::memcpy(tmp, A.P, TPPMdState::kSize);
  std::memcpy(A.P, B.P, TPPMdState::kSize);
  std::memcpy(B.P, tmp, TPPMdState::kSize);
}

// A state's six bytes by value.
struct TStateValue {
  uint8_t Bytes[TPPMdState::kSize];
  void Load(TPPMdState S) { std::memcpy(Bytes, S.P, TPPMdState::kSize); }
  void StoreTo(TPPMdState S) const { std::memcpy(S.P, Bytes, TPPMdState::kSize); }
  TPPMdState View() { return {Bytes}; }
};

// The adaptive step of a binary probability: a 1/128th of it, rounded.
unsigned BinMean(unsigned Prob) { return (Prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

void TPPMdSee::Init(unsigned InitValue) {
  Shift = kPeriodBits - 4;
  Summ = static_cast<uint16_t>(InitValue << Shift);
  Count = 3;
}

void TPPMdSee::Update() {
  // The estimate adapts fast at first and ever slower, up to a period of 2^7.
  if (Shift < kPeriodBits && --Count == 0) {
    Summ = static_cast<uint16_t>(Summ * 2);
    Count = static_cast<uint8_t>(3 << Shift++);
  }
}

bool TKDXPPMdModel::Start(unsigned MaxOrder, uint32_t MemoryBytes) {
  if (MaxOrder < kMinOrder || MaxOrder > kMaxOrder) return false;
  if (!FAlloc.Start(MemoryBytes)) return false;
  FMaxOrder = MaxOrder;

  // The suffix's size class for the binary probabilities, pre-multiplied by
  // 2 (the low bit is the last outcome).
  for (unsigned i = 0; i < 256; i++) FNS2BSIndx[i] = static_cast<uint8_t>(i < 6 ? 2 * i : i < 50 ? 12 : 14);
  // Row of the escape estimates by the number of unmasked symbols less one:
  // one row each up to 4, then rows two, four and eight counts wide.
  for (unsigned i = 0; i < 256; i++)
    FNS2Indx[i] = static_cast<uint8_t>(i < 4    ? i
                                       : i < 12 ? 4 + ((i - 4) >> 1)
                                       : i < 44 ? 8 + ((i - 12) >> 2)
                                                : 16 + ((i - 44) >> 3));
  FDummySee.Shift = kPeriodBits;

  RestartModel();
  return !FBroken;
}

void TKDXPPMdModel::ClearMask() {
  std::memset(FCharMask, 0, sizeof(FCharMask));
  FEscCount = 1;
}

// The model starts as if MaxOrder zero bytes had been seen: order 0 knows
// every symbol once, and a chain of binary contexts of symbol 0 climbs to a
// placeholder at MaxOrder. Coding starts one order below it.
void TKDXPPMdModel::RestartModel() {
  static constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                               0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};

  FAlloc.Reset();
  ClearMask();
  FPrevSuccess = 0;
  FOrderFall = 1;

  // A fresh block always holds these few units.
  TPPMdContext context = Ctx(FAlloc.AllocContext());
  context.SetSuffix(0);
  context.SetNumStats(256);
  context.SetSummFreq(256 + 1);
  const uint32_t stats = FAlloc.AllocUnits(256 / 2);
  context.SetStats(stats);
  for (unsigned i = 0; i < 256; i++) {
    TPPMdState s = StateAt(stats) + static_cast<int>(i);
    s.SetSymbol(static_cast<uint8_t>(i));
    s.SetFreq(1);
    s.SetSuccessor(0);
  }
  TPPMdState state = StateAt(stats);
  for (unsigned order = 1;; order++) {
    const uint32_t child = FAlloc.AllocContext();
    TPPMdContext next = Ctx(child);
    next.SetNumStats(1);
    next.SetSuffix(Ref(context));
    state.SetSuccessor(child);
    context = next;
    if (order == FMaxOrder) break;
    state = context.OneState();
    state.SetSymbol(0);
    state.SetFreq(1);
  }
  context.SetNumStats(0);
  FMaxContext = context;
  FMinContext = FMedContext = Suffix(context);

  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 16; k++)
      FBinSumm[i][k] = static_cast<uint16_t>((1u << kBinScaleBits) - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < kSeeRows; i++)
    for (TPPMdSee& see : FSee[i]) see.Init(4 * i + 10);
}

TPPMdState TKDXPPMdModel::FindState(TPPMdContext C, uint8_t Symbol) {
  const unsigned numStats = C.NumStats();
  if (numStats <= 256) {
    TPPMdState s = Stats(C);
    for (unsigned n = numStats; n > 0; n--, ++s)
      if (s.Symbol() == Symbol) return s;
  }
  FBroken = true;
  return {};
}

uint16_t& TKDXPPMdModel::BinSummFor(TPPMdContext C) {
  // Chosen by the state's frequency, whether the last symbol was predicted
  // at once, and the size of the suffix. The masks only keep a damaged model
  // inside the table; the frequency of a binary state stays in 1..128.
  const unsigned column = FPrevSuccess + FNS2BSIndx[(Suffix(C).NumStats() - 1) & 0xFF];
  return FBinSumm[(C.OneState().Freq() - 1) & 0x7F][column & 0xF];
}

TPPMdSee* TKDXPPMdModel::MakeEscFreq(unsigned Unmasked, unsigned& EscFreq) {
  const unsigned numStats = FMinContext.NumStats();
  if (numStats == 256) {
    EscFreq = 1;
    return &FDummySee;
  }
  // The column: fewer new symbols than the suffix adds, a context with low
  // frequencies, and more symbols masked than left.
  const int suffixGrowth = static_cast<int>(Suffix(FMinContext).NumStats()) - static_cast<int>(numStats);
  const unsigned column = (static_cast<int>(Unmasked) < suffixGrowth) + 2 * (FMinContext.SummFreq() < 11 * numStats) +
                          4 * (FNumMasked > Unmasked);
  TPPMdSee* see = &FSee[FNS2Indx[(Unmasked - 1) & 0xFF]][column];
  EscFreq = see->Mean();
  return see;
}

void TKDXPPMdModel::FoundFirst(TPPMdState S, bool AtHead) {
  const TPPMdContext c = FMinContext;
  FFoundState = S;
  if (AtHead) {
    FPrevSuccess = 2 * S.Freq() > c.SummFreq();
    S.SetFreq(S.Freq() + 4);
    c.SetSummFreq(c.SummFreq() + 4);
    if (S.Freq() > kMaxFreq) Rescale();
    return;
  }
  FPrevSuccess = 0;
  S.SetFreq(S.Freq() + 4);
  c.SetSummFreq(c.SummFreq() + 4);
  // Keep the list roughly sorted by frequency, one step at a time.
  if (S.Freq() > (S - 1).Freq()) {
    SwapStates(S, S - 1);
    FFoundState = S - 1;
    if (FFoundState.Freq() > kMaxFreq) Rescale();
  }
}

void TKDXPPMdModel::FoundBinary(TPPMdState S, uint16_t& Prob) {
  FFoundState = S;
  S.SetFreq(S.Freq() + (S.Freq() < 128));
  Prob = static_cast<uint16_t>(Prob + kInterval - BinMean(Prob));
  FPrevSuccess = 1;
}

void TKDXPPMdModel::EscapeBinary(TPPMdState S, uint16_t& Prob) {
  static constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
  Prob = static_cast<uint16_t>(Prob - BinMean(Prob));
  FInitEsc = kExpEscape[(Prob >> 10) & 0xF];
  FNumMasked = 1;
  Mask(S.Symbol());
  FPrevSuccess = 0;
}

void TKDXPPMdModel::EscapeFirst(TPPMdState Stats, unsigned NumStats) {
  FPrevSuccess = 0;
  for (unsigned i = 0; i < NumStats; i++) Mask((Stats + static_cast<int>(i)).Symbol());
  FNumMasked = NumStats;
}

void TKDXPPMdModel::FoundMasked(TPPMdState S) {
  FFoundState = S;
  S.SetFreq(S.Freq() + 4);
  FMinContext.SetSummFreq(FMinContext.SummFreq() + 4);
  if (S.Freq() > kMaxFreq) Rescale();
  // A new generation of masks for the next symbol.
  FEscCount++;
}

void TKDXPPMdModel::NextContext() {
  // At the longest order a symbol whose successor is built just moves on.
  const uint32_t successor = FFoundState.Successor();
  if (FOrderFall == 0 && successor != 0 && Ctx(successor).NumStats() != 0) {
    FMinContext = FMedContext = Ctx(successor);
    return;
  }
  UpdateModel();
  if (FEscCount == 0) ClearMask();
}

// Halves the frequencies of MinContext's list (rounding up below the longest
// order), keeps it sorted, drops the symbols that reach 0, and moves the found
// symbol to the head.
void TKDXPPMdModel::Rescale() {
  const TPPMdContext mc = FMinContext;
  const unsigned oldNumStats = mc.NumStats();
  const TPPMdState stats = Stats(mc);
  TPPMdState s = FFoundState;
  for (; s != stats; --s) SwapStates(s, s - 1);
  s.SetFreq(s.Freq() + 4);
  mc.SetSummFreq(mc.SummFreq() + 4);

  int32_t escFreq = static_cast<int32_t>(mc.SummFreq()) - s.Freq();
  const unsigned adder = FOrderFall != 0;
  s.SetFreq((s.Freq() + adder) >> 1);
  unsigned summFreq = s.Freq();
  for (unsigned i = oldNumStats - 1; i > 0; i--) {
    ++s;
    escFreq -= s.Freq();
    s.SetFreq((s.Freq() + adder) >> 1);
    summFreq += s.Freq();
    if (s.Freq() > (s - 1).Freq()) {
      TStateValue tmp;
      tmp.Load(s);
      TPPMdState to = s;
      do {
        to.CopyFrom(to - 1);
        --to;
      } while (to != stats && tmp.View().Freq() > (to - 1).Freq());
      tmp.StoreTo(to);
    }
  }

  unsigned numStats = oldNumStats;
  if (s.Freq() == 0) {
    unsigned zeros = 0;
    do {
      zeros++;
      --s;
    } while (s.Freq() == 0);
    escFreq += static_cast<int32_t>(zeros);
    numStats -= zeros;
    mc.SetNumStats(numStats);
    if (numStats == 1) {
      // One symbol left: the context turns binary.
      TStateValue tmp;
      tmp.Load(stats);
      unsigned freq = tmp.View().Freq();
      do {
        freq -= freq >> 1;
        escFreq >>= 1;
      } while (escFreq > 1);
      tmp.View().SetFreq(freq);
      FAlloc.FreeUnits(mc.Stats(), (oldNumStats + 1) >> 1);
      FFoundState = mc.OneState();
      tmp.StoreTo(FFoundState);
      return;
    }
  }
  escFreq -= escFreq >> 1;
  mc.SetSummFreq(summFreq + static_cast<unsigned>(escFreq));
  const unsigned n0 = (oldNumStats + 1) >> 1;
  const unsigned n1 = (numStats + 1) >> 1;
  if (n0 != n1) mc.SetStats(FAlloc.ShrinkUnits(mc.Stats(), n0, n1));
  FFoundState = Stats(mc);
}

// The suffix of MinContext learns of the symbol too, a little. SuffixState
// gets the symbol's state there.
void TKDXPPMdModel::UpdateSuffix(uint8_t Symbol, unsigned Freq, TPPMdState& SuffixState) {
  if (Freq >= kMaxFreq / 4 || FMinContext.Suffix() == 0) return;
  const TPPMdContext c = Suffix(FMinContext);
  if (c.NumStats() == 1) {
    SuffixState = c.OneState();
    SuffixState.SetFreq(SuffixState.Freq() + (SuffixState.Freq() < 32));
    return;
  }
  TPPMdState s = Stats(c);
  if (s.Symbol() != Symbol) {
    s = FindState(c, Symbol);
    if (s.P == nullptr) return;
    if (s.Freq() >= (s - 1).Freq()) {
      SwapStates(s, s - 1);
      --s;
    }
  }
  if (s.Freq() < kMaxFreq * 7 / 8) {
    s.SetFreq(s.Freq() + 2);
    c.SetSummFreq(c.SummFreq() + 2);
  }
  SuffixState = s;
}

// Adds the symbol, with Successor, to every context from MedContext down to
// (not including) MinContext: the ones that escaped it. False when the
// memory runs out.
bool TKDXPPMdModel::AddSymbolToEscapedContexts(uint8_t Symbol, unsigned Freq, uint32_t Successor) {
  const unsigned ns = FMinContext.NumStats();
  // Unsigned as in the original: only sums of it are compared.
  const uint32_t s0 = FMinContext.SummFreq() - ns - (Freq - 1);
  for (TPPMdContext c = FMedContext; c != FMinContext; c = Suffix(c)) {
    const unsigned ns1 = c.NumStats();
    if (c.Suffix() == 0 || ns1 == 0 || ns1 >= 256) {
      FBroken = true;
      return true;
    }
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const uint32_t stats = FAlloc.ExpandUnits(c.Stats(), ns1 >> 1);
        if (stats == 0) return false;
        c.SetStats(stats);
      }
      c.SetSummFreq(c.SummFreq() + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c.SummFreq() <= 8 * ns1)));
    } else {
      const uint32_t stats = FAlloc.AllocUnits(1);
      if (stats == 0) return false;
      const TPPMdState s = StateAt(stats);
      s.CopyFrom(c.OneState());
      c.SetStats(stats);
      s.SetFreq(s.Freq() < kMaxFreq / 4 - 1 ? 2 * s.Freq() : kMaxFreq - 4);
      c.SetSummFreq(s.Freq() + FInitEsc + (ns > 3));
    }
    // The new symbol's frequency: what MinContext gives it, weighed against
    // this context's total.
    uint32_t cf = 2 * Freq * (c.SummFreq() + 6);
    const uint32_t sf = s0 + c.SummFreq();
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c.SetSummFreq(c.SummFreq() + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c.SetSummFreq(c.SummFreq() + cf);
    }
    const TPPMdState s = Stats(c) + static_cast<int>(ns1);
    s.SetSuccessor(Successor);
    s.SetSymbol(Symbol);
    s.SetFreq(cf);
    c.SetNumStats(ns1 + 1);
  }
  return true;
}

void TKDXPPMdModel::UpdateModel() {
  TStateValue fs;
  fs.Load(FFoundState);
  const uint8_t symbol = fs.View().Symbol();
  const unsigned freq = fs.View().Freq();
  const uint32_t fsSuccessor = fs.View().Successor();

  TPPMdState suffixState{};
  UpdateSuffix(symbol, freq, suffixState);
  if (FBroken) return;

  if (FOrderFall == 0) {
    // At the longest order the successor is a placeholder: build it.
    if (fsSuccessor == 0) {
      FBroken = true;
      return;
    }
    if (!MakeRoot(2, {})) return FBroken ? void() : RestartModel();
    FMinContext = FMedContext = Ctx(fsSuccessor);
    return;
  }

  // The contexts that escaped the symbol get it, followed by a new
  // placeholder; at the longest order, by the found state's successor.
  uint32_t successor;
  unsigned skip = 0;
  if (--FOrderFall == 0) {
    successor = fsSuccessor;
    skip = 1;
    if (successor == 0) {
      FBroken = true;
      return;
    }
  } else {
    successor = FAlloc.AllocContext();
    if (successor == 0) return RestartModel();
    Ctx(successor).SetNumStats(0);
  }
  // The newest placeholder records the symbol and where the chain goes on.
  if (FMaxContext.NumStats() == 0) {
    const TPPMdState record = FMaxContext.OneState();
    record.SetSymbol(symbol);
    record.SetSuccessor(successor);
  }
  if (!AddSymbolToEscapedContexts(symbol, freq, successor)) return RestartModel();
  if (FBroken) return;

  if (fsSuccessor != 0) {
    if (Ctx(fsSuccessor).NumStats() == 0 && !MakeRoot(skip, suffixState)) return FBroken ? void() : RestartModel();
    FMinContext = Ctx(FFoundState.Successor());
  } else {
    FFoundState.SetSuccessor(successor);
    FOrderFall++;
  }
  FMedContext = FMinContext;
  FMaxContext = Ctx(successor);
}

// Builds the contexts between the found state's placeholder successor
// (UpBranch) and the longest suffix that already has a built successor for
// the symbol: one binary context per state that still points at UpBranch,
// each holding the symbol UpBranch recorded, with a frequency inherited from
// the context where the walk stopped. Skip tells where the walk starts: 0
// with the found state, 1 in MinContext's suffix, 2 one order lower (at the
// longest order, where MinContext's suffix shares the placeholder).
// SuffixState, when not null, is the symbol's state in MinContext's suffix.
// At the longest order UpBranch itself becomes the context. False when the
// memory runs out or the model is broken.
bool TKDXPPMdModel::MakeRoot(unsigned Skip, TPPMdState SuffixState) {
  TPPMdContext c = FMinContext;
  const uint32_t upBranch = FFoundState.Successor();
  const uint8_t symbol = FFoundState.Symbol();
  TPPMdState pending[kMaxOrder];
  unsigned count = 0;

  bool walk = true;
  if (Skip == 0) {
    pending[count++] = FFoundState;
    walk = c.Suffix() != 0;
  } else if (Skip == 2) {
    c = Suffix(c);
  }
  for (TPPMdState s = SuffixState; walk; s = {}) {
    if (c.Suffix() == 0) {
      FBroken = true;
      return false;
    }
    c = Suffix(c);
    if (s.P == nullptr) s = c.NumStats() != 1 ? FindState(c, symbol) : c.OneState();
    if (s.P == nullptr) return false;
    if (s.Successor() != upBranch) {
      c = Ctx(s.Successor());
      break;
    }
    if (count == kMaxOrder) {
      FBroken = true;
      return false;
    }
    pending[count++] = s;
    walk = c.Suffix() != 0;
  }

  // The frequency the new contexts give the recorded symbol.
  const TPPMdState up = Ctx(upBranch).OneState();
  if (c.NumStats() != 1) {
    const TPPMdState s = FindState(c, up.Symbol());
    if (s.P == nullptr) return false;
    const uint32_t cf = s.Freq() - 1u;
    const uint32_t s0 = c.SummFreq() - c.NumStats() - cf;
    if (2 * cf <= s0) {
      up.SetFreq(1 + (5 * cf > s0));
    } else {
      if (s0 == 0) {
        FBroken = true;
        return false;
      }
      up.SetFreq(1 + (2 * cf + 3 * s0 - 1) / (2 * s0));
    }
  } else {
    up.SetFreq(c.OneState().Freq());
  }

  while (count > 0) {
    const uint32_t child = FAlloc.AllocContext();
    if (child == 0) return false;
    const TPPMdContext next = Ctx(child);
    next.SetNumStats(1);
    next.SetSuffix(Ref(c));
    pending[--count].SetSuccessor(child);
    next.OneState().CopyFrom(up);
    c = next;
  }
  if (FOrderFall == 0) {
    const TPPMdContext root = Ctx(upBranch);
    root.SetNumStats(1);
    root.SetSuffix(Ref(c));
  }
  return true;
}

}  // namespace orrivane
