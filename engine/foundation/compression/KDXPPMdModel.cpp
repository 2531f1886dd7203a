// The update rules of the PPMd variant G model: the start and restart of the
// model, frequency updates and rescaling, the building of successor contexts
// (information inheritance: a new context's first symbol gets a frequency
// derived from what its suffix knows), and the escape estimates.
#include "engine/foundation/compression/KDXPPMdModel.h"

#include <algorithm>

namespace orrivane {
namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kMaxOrder = 16;

void SwapStates(TPPMdState A, TPPMdState B) {
  uint8_t tmp[TPPMdState::kSize];
  std::memcpy(tmp, A.P, TPPMdState::kSize);
  std::memcpy(A.P, B.P, TPPMdState::kSize);
  std::memcpy(B.P, tmp, TPPMdState::kSize);
}

void CopyState(TPPMdState To, TPPMdState From) { std::memcpy(To.P, From.P, TPPMdState::kSize); }

}  // namespace

void TPPMdSee::Update() {
  // The estimate adapts fast at first and ever slower, up to a period of 2^7.
  if (Shift < kPeriodBits && --Count == 0) {
    Summ = static_cast<uint16_t>(Summ * 2);
    Count = static_cast<uint8_t>(3 << Shift++);
  }
}

bool TKDXPPMdModel::Start(unsigned MaxOrder, uint32_t MemoryBytes) {
  if (!FAlloc.Start(MemoryBytes)) return false;
  FMaxOrder = std::min(MaxOrder, kMaxOrder);

  // Context size classes of the escape estimates: 0, 1, 2, then 3 once, 4
  // twice, 5 three times and so on.
  unsigned i = 0;
  for (; i < 3; i++) FNS2Indx[i] = static_cast<uint8_t>(i);
  for (unsigned m = i, k = 1; i < 256; i++) {
    FNS2Indx[i] = static_cast<uint8_t>(m);
    if (--k == 0) k = (++m) - 2;
  }
  // The suffix's size class for the binary probabilities, pre-multiplied by 2.
  FNS2BSIndx[0] = 0;
  FNS2BSIndx[1] = 2;
  std::memset(FNS2BSIndx + 2, 4, 9);
  std::memset(FNS2BSIndx + 11, 6, 256 - 11);
  // Symbols 0x40 and up set the high-bits flag.
  std::memset(FHB2Flag, 0, 0x40);
  std::memset(FHB2Flag + 0x40, 8, 0x100 - 0x40);
  FDummySee.Summ = 0;
  FDummySee.Shift = kPeriodBits;
  FDummySee.Count = 64;

  RestartModel();
  return true;
}

void TKDXPPMdModel::RestartModel() {
  static constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

  FAlloc.Reset();
  FOrderFall = FMaxOrder;
  FRunLength = FInitRL = -static_cast<int32_t>(std::min(FMaxOrder, 12u)) - 1;
  FPrevSuccess = 0;

  // Order 0 knows every symbol once.
  FMinContext = FMaxContext = Ctx(FAlloc.AllocContext());
  FMinContext.SetSuffix(0);
  FMinContext.SetNumStats(256);
  FMinContext.SetSummFreq(256 + 1);
  uint32_t stats = FAlloc.AllocUnits(256 / 2);
  FMinContext.SetStats(stats);
  FFoundState = StateAt(stats);
  for (unsigned i = 0; i < 256; i++) {
    TPPMdState s = FFoundState + static_cast<int>(i);
    s.SetSymbol(static_cast<uint8_t>(i));
    s.SetFreq(1);
    s.SetSuccessor(0);
  }

  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 8; k++) {
      auto value = static_cast<uint16_t>((1u << kBinScaleBits) - kInitBinEsc[k] / (i + 2));
      for (unsigned m = 0; m < 64; m += 8) FBinSumm[i][k + m] = value;
    }

  for (unsigned i = 0; i < 25; i++)
    for (auto& see : FSee[i]) {
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<uint16_t>((5 * i + 10) << see.Shift);
      see.Count = 4;
    }
}

TPPMdState TKDXPPMdModel::FindState(TPPMdContext C, uint8_t Symbol) const {
  TPPMdState s = Stats(C);
  for (unsigned n = C.NumStats(); n > 0; n--, ++s)
    if (s.Symbol() == Symbol) return s;
  return {};
}

uint16_t& TKDXPPMdModel::BinSummFor(TPPMdContext C) {
  TPPMdState one = C.OneState();
  FHiBitsFlag = FHB2Flag[FFoundState.Symbol()];
  // Chosen by the symbol's frequency, the last outcome, the size of the
  // suffix, the high bits of this and the previous symbol, and whether the
  // recent symbols were mostly predicted. The masks only keep a damaged
  // model inside the table.
  unsigned column = FPrevSuccess + FNS2BSIndx[(Suffix(C).NumStats() - 1) & 0xFF] + FHiBitsFlag +
                    2 * FHB2Flag[one.Symbol()] + ((FRunLength >> 26) & 0x20);
  return FBinSumm[(one.Freq() - 1) & 0x7F][column];
}

TPPMdSee* TKDXPPMdModel::MakeEscFreq(unsigned NumMasked, unsigned& EscFreq) {
  unsigned numStats = FMinContext.NumStats();
  if (numStats == 256) {
    EscFreq = 1;
    return &FDummySee;
  }
  unsigned nonMasked = numStats - NumMasked;
  TPPMdSee* see = &FSee[FNS2Indx[(nonMasked - 1) & 0xFF]]
                       [(nonMasked < Suffix(FMinContext).NumStats() - numStats) +
                        2 * (FMinContext.SummFreq() < 11 * numStats) + 4 * (NumMasked > nonMasked) + FHiBitsFlag];
  EscFreq = see->Mean();
  return see;
}

void TKDXPPMdModel::NewMask() {
  // A new generation masks nothing; the bytes are cleared once per 255.
  if (++FEscCount == 0) {
    std::memset(FCharMask, 0, sizeof(FCharMask));
    FEscCount = 1;
  }
}

void TKDXPPMdModel::Update1_0() {
  FPrevSuccess = 2 * FFoundState.Freq() > FMinContext.SummFreq();
  FRunLength += static_cast<int32_t>(FPrevSuccess);
  FMinContext.SetSummFreq(FMinContext.SummFreq() + 4);
  FFoundState.SetFreq(FFoundState.Freq() + 4);
  if (FFoundState.Freq() > kMaxFreq) Rescale();
  NextContext();
}

void TKDXPPMdModel::Update1() {
  TPPMdState s = FFoundState;
  s.SetFreq(s.Freq() + 4);
  FMinContext.SetSummFreq(FMinContext.SummFreq() + 4);
  // Keep the list roughly sorted by frequency, one step at a time.
  if (s.Freq() > (s - 1).Freq()) {
    SwapStates(s, s - 1);
    FFoundState = s - 1;
    if (FFoundState.Freq() > kMaxFreq) Rescale();
  }
  NextContext();
}

void TKDXPPMdModel::UpdateBin() {
  FFoundState.SetFreq(FFoundState.Freq() + (FFoundState.Freq() < 128));
  FPrevSuccess = 1;
  FRunLength++;
  NextContext();
}

void TKDXPPMdModel::Update2() {
  FFoundState.SetFreq(FFoundState.Freq() + 4);
  FMinContext.SetSummFreq(FMinContext.SummFreq() + 4);
  if (FFoundState.Freq() > kMaxFreq) Rescale();
  FRunLength = FInitRL;
  UpdateModel();
}

void TKDXPPMdModel::NextContext() {
  uint32_t successor = FFoundState.Successor();
  // Successors above the text are built contexts; at the longest order the
  // walk just moves on.
  if (FOrderFall == 0 && successor > FAlloc.Text())
    FMinContext = FMaxContext = Ctx(successor);
  else
    UpdateModel();
}

void TKDXPPMdModel::Rescale() {
  TPPMdContext mc = FMinContext;
  TPPMdState stats = Stats(mc);
  TPPMdState s = FFoundState;
  // The found state moves to the head of the list.
  if (s != stats) {
    TPPMdStateValue tmp;
    tmp.Load(s);
    for (; s != stats; --s) CopyState(s, s - 1);
    tmp.StoreTo(s);
  }
  unsigned escFreq = mc.SummFreq() - s.Freq();
  // At the longest order rare symbols are let go: their halves round down.
  unsigned adder = FOrderFall != 0;
  s.SetFreq((s.Freq() + 4 + adder) >> 1);
  unsigned sumFreq = s.Freq();

  unsigned numStats = mc.NumStats();
  for (unsigned i = numStats - 1; i > 0; i--) {
    ++s;
    escFreq -= s.Freq();
    s.SetFreq((s.Freq() + adder) >> 1);
    sumFreq += s.Freq();
    if (s.Freq() > (s - 1).Freq()) {
      TPPMdStateValue tmp;
      tmp.Load(s);
      TPPMdState s1 = s;
      do {
        CopyState(s1, s1 - 1);
        --s1;
      } while (s1 != stats && tmp.View().Freq() > (s1 - 1).Freq());
      tmp.StoreTo(s1);
    }
  }

  if (s.Freq() == 0) {
    unsigned zeros = 0;
    do {
      zeros++;
      --s;
    } while (s.Freq() == 0);
    escFreq += zeros;
    unsigned newNumStats = numStats - zeros;
    mc.SetNumStats(newNumStats);
    if (newNumStats == 1) {
      TPPMdStateValue tmp;
      tmp.Load(stats);
      unsigned freq = tmp.View().Freq();
      do {
        freq -= freq >> 1;
        escFreq >>= 1;
      } while (escFreq > 1);
      tmp.View().SetFreq(freq);
      FAlloc.FreeUnits(Ref(stats.P), (numStats + 1) >> 1);
      FFoundState = mc.OneState();
      tmp.StoreTo(FFoundState);
      return;
    }
    unsigned n0 = (numStats + 1) >> 1;
    unsigned n1 = (newNumStats + 1) >> 1;
    if (n0 != n1) mc.SetStats(FAlloc.ShrinkUnits(Ref(stats.P), n0, n1));
  }
  mc.SetSummFreq(sumFreq + escFreq - (escFreq >> 1));
  FFoundState = Stats(mc);
}

// Builds the chain of contexts that follow the found symbol up from the
// suffix whose successor is already a context; their first state inherits a
// frequency from that context's knowledge of the next symbol. Returns the
// longest new context, 0 when memory runs out.
uint32_t TKDXPPMdModel::CreateSuccessors(bool Skip) {
  TPPMdContext c = FMinContext;
  const uint32_t upBranch = FFoundState.Successor();
  const uint8_t symbol = FFoundState.Symbol();
  TPPMdState pending[kMaxOrder + 1];
  unsigned numPending = 0;
  if (!Skip) pending[numPending++] = FFoundState;

  while (c.Suffix() != 0) {
    c = Suffix(c);
    TPPMdState s = c.NumStats() != 1 ? FindState(c, symbol) : c.OneState();
    if (s.P == nullptr || numPending == kMaxOrder + 1) {
      FBroken = true;
      return 0;
    }
    uint32_t successor = s.Successor();
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPending == 0) return successor;
      break;
    }
    pending[numPending++] = s;
  }
  if (numPending == 0) return Ref(c.P);

  // upBranch points at the text after the symbol: its next byte is the one
  // symbol the new contexts have seen.
  TPPMdStateValue up;
  const uint8_t upSymbol = *FAlloc.At(upBranch);
  up.View().SetSymbol(upSymbol);
  up.View().SetSuccessor(upBranch + 1);
  if (c.NumStats() == 1) {
    up.View().SetFreq(c.OneState().Freq());
  } else {
    TPPMdState s = FindState(c, upSymbol);
    if (s.P == nullptr) {
      FBroken = true;
      return 0;
    }
    unsigned cf = s.Freq() - 1;
    unsigned s0 = c.SummFreq() - c.NumStats() - cf;  // >= the escape frequency, so > 0
    if (s0 == 0) {
      FBroken = true;
      return 0;
    }
    up.View().SetFreq(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }

  do {
    uint32_t child = FAlloc.AllocContext();
    if (child == 0) return 0;
    TPPMdContext nc = Ctx(child);
    nc.SetNumStats(1);
    up.StoreTo(nc.OneState());
    nc.SetSuffix(Ref(c.P));
    pending[--numPending].SetSuccessor(child);
    c = nc;
  } while (numPending != 0);
  return Ref(c.P);
}

void TKDXPPMdModel::UpdateModel() {
  TPPMdStateValue fs;
  fs.Load(FFoundState);
  const uint8_t fsSymbol = fs.View().Symbol();
  const unsigned fsFreq = fs.View().Freq();
  uint32_t fsSuccessor = fs.View().Successor();

  // The suffix learns of the symbol too, a little.
  if (fsFreq < kMaxFreq / 4 && FMinContext.Suffix() != 0) {
    TPPMdContext c = Suffix(FMinContext);
    if (c.NumStats() == 1) {
      TPPMdState s = c.OneState();
      if (s.Freq() < 32) s.SetFreq(s.Freq() + 1);
    } else {
      TPPMdState s = Stats(c);
      if (s.Symbol() != fsSymbol) {
        s = FindState(c, fsSymbol);
        if (s.P == nullptr) {
          FBroken = true;
          return;
        }
        if (s.Freq() >= (s - 1).Freq()) {
          SwapStates(s, s - 1);
          --s;
        }
      }
      if (s.Freq() < kMaxFreq - 9) {
        s.SetFreq(s.Freq() + 2);
        c.SetSummFreq(c.SummFreq() + 2);
      }
    }
  }

  if (FOrderFall == 0) {
    uint32_t successor = CreateSuccessors(true);
    if (successor == 0) return RestartModel();
    FMinContext = FMaxContext = Ctx(successor);
    FFoundState.SetSuccessor(successor);
    return;
  }

  if (!FAlloc.PutText(fsSymbol)) return RestartModel();
  uint32_t successor = FAlloc.Text();

  if (fsSuccessor != 0) {
    // A successor inside the text is a context not built yet.
    if (fsSuccessor <= successor) {
      fsSuccessor = CreateSuccessors(false);
      if (fsSuccessor == 0) return RestartModel();
    }
    if (--FOrderFall == 0) {
      successor = fsSuccessor;
      if (FMaxContext != FMinContext) FAlloc.UnputText();
    }
  } else {
    FFoundState.SetSuccessor(successor);
    fsSuccessor = Ref(FMinContext.P);
  }

  // Add the symbol to every context that escaped it.
  const unsigned ns = FMinContext.NumStats();
  const unsigned s0 = FMinContext.SummFreq() - ns - (fsFreq - 1);
  for (TPPMdContext c = FMaxContext; c != FMinContext; c = Suffix(c)) {
    unsigned ns1 = c.NumStats();
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        uint32_t stats = FAlloc.ExpandUnits(c.Stats(), ns1 >> 1);
        if (stats == 0) return RestartModel();
        c.SetStats(stats);
      }
      c.SetSummFreq(c.SummFreq() + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c.SummFreq() <= 8 * ns1)));
    } else {
      uint32_t stats = FAlloc.AllocUnits(1);
      if (stats == 0) return RestartModel();
      TPPMdState s = StateAt(stats);
      CopyState(s, c.OneState());
      c.SetStats(stats);
      unsigned freq = s.Freq() < kMaxFreq / 4 - 1 ? s.Freq() * 2u : kMaxFreq - 4;
      s.SetFreq(freq);
      c.SetSummFreq(freq + FInitEsc + (ns > 3));
    }
    unsigned cf = 2 * fsFreq * (c.SummFreq() + 6);
    unsigned sf = s0 + c.SummFreq();
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c.SetSummFreq(c.SummFreq() + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c.SetSummFreq(c.SummFreq() + cf);
    }
    TPPMdState s = Stats(c) + static_cast<int>(ns1);
    s.SetSuccessor(successor);
    s.SetSymbol(fsSymbol);
    s.SetFreq(cf);
    c.SetNumStats(ns1 + 1);
  }
  FMaxContext = FMinContext = Ctx(fsSuccessor);
}

}  // namespace orrivane
