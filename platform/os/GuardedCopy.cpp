// The SIGBUS guard of copies from mappings.
//
// Each thread keeps a pointer to the recovery point of the guarded copy it is
// running (none outside one). The handler jumps back to that point when the
// fault lies in the copy's source; any other fault goes to the handler that
// was installed before, which is kept once for the life of the process: a
// signal handler has no other place to find it.
//
// The handler is installed with SA_NODEFER and no extra blocked signals, so
// leaving it by a jump needs no saved signal mask (sigsetjmp without one
// costs no system call, which matters on the hot path of every mapped read).
#include "platform/os/GuardedCopy.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace orrivane {
namespace {

struct TCopyGuard {
  sigjmp_buf Recovery;
  const uint8_t* From;
  const uint8_t* To;
};

thread_local TCopyGuard* RunningGuard = nullptr;

// The SIGBUS disposition found when the guard was installed.
struct sigaction& EarlierBusAction() {
  static struct sigaction action;
  return action;
}

void PassOnBusError(int Signal, siginfo_t* Info, void* Context) {
  const struct sigaction& earlier = EarlierBusAction();
  if ((earlier.sa_flags & SA_SIGINFO) && earlier.sa_sigaction) {
    earlier.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(Signal);
    return;
  }
  // The default action (an ignored fault would only fault again): the
  // process ends by this signal, as it would have without the guard.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(Signal, &fallback, nullptr);
  raise(Signal);
}

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  TCopyGuard* guard = RunningGuard;
  const auto* address = static_cast<const uint8_t*>(Info->si_addr);
  if (guard && address >= guard->From && address < guard->To) {
    RunningGuard = nullptr;
    siglongjmp(guard->Recovery, 1);
  }
  PassOnBusError(Signal, Info, Context);
}

void InstallBusHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &EarlierBusAction());
}

}  // namespace

bool GuardedCopy(void* To, const void* From, size_t Count) {
  static std::once_flag installed;
  std::call_once(installed, InstallBusHandler);
  TCopyGuard guard;
  guard.From = static_cast<const uint8_t*>(From);
  guard.To = guard.From + Count;
  if (sigsetjmp(guard.Recovery, 0) != 0) return false;
  RunningGuard = &guard;
  // The guard must be in place before the first byte is read and stay until
  // the last one is: the compiler may not move the copy across these.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(To, From, Count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  RunningGuard = nullptr;
  return true;
}

}  // namespace orrivane
