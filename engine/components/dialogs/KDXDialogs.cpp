// The registered dialogs of the components.
#include "engine/components/dialogs/KDXDialogs.h"

#include <atomic>

namespace orrivane {

namespace {

std::atomic<IKDXDialogs*>& Registered() {
  static std::atomic<IKDXDialogs*> dialogs{nullptr};
  return dialogs;
}

}  // namespace

void SetKDXDialogs(IKDXDialogs* Dialogs) { Registered().store(Dialogs); }

IKDXDialogs* KDXDialogs() { return Registered().load(); }

}  // namespace orrivane
