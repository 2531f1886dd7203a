// The registered statement runner of the data-provider interface.
#include "engine/components/dataset/KDXStatementRunner.h"

#include <atomic>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

namespace {

// A function-local static is initialised on first use, so registering works however static
// initialisation is ordered. The atomic makes a store and a load on different threads well
// defined.
std::atomic<IKDXStatementRunner*>& Registered() {
  static std::atomic<IKDXStatementRunner*> runner{nullptr};
  return runner;
}

}  // namespace

void SetKDXStatementRunner(IKDXStatementRunner* Runner) { Registered().store(Runner); }

IKDXStatementRunner* KDXStatementRunner() { return Registered().load(); }

IKDXStatementRunner& RequireStatementRunner() {
  IKDXStatementRunner* runner = KDXStatementRunner();
  // Callers get an engine error rather than a null pointer.
  if (!runner) throw EKDXException(10498, "SQL statements are not available");
  return *runner;
}

}  // namespace orrivane
