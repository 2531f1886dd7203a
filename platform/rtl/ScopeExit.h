// TScopeExit: runs an action when the scope ends, however it ends (the
// "finally" of a try ... finally that restores a flag, closes a dataset or
// gives a lock back). The action must not throw.
#pragma once

#include <utility>

namespace orrivane {

template <typename F>
class TScopeExit {
 public:
  explicit TScopeExit(F Action) : FAction(std::move(Action)) {}
  ~TScopeExit() { FAction(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  F FAction;
};

}  // namespace orrivane
