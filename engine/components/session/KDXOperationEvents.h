// The events around the components' long operations (copying, importing and
// restructuring a table; repairing a database) and the wait dialog that
// stands in for them when a program assigns none.
//
// Each operation raises a before event, progress events (the percentage
// done and a Continue flag the handler may clear to stop the operation)
// and an after event. An operation whose events are not assigned drives a
// wait dialog instead (KDXDialogs.h), unless its database is silent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/components/dialogs/KDXDialogs.h"

namespace orrivane {

class TKDXComponent;

// Sender; PercentDone; var Continue (true on entry).
using TKDXProgressEvent = std::function<void(TKDXComponent& Sender, int32_t PercentDone, bool& Continue)>;
using TKDXDataSetNotifyEvent = std::function<void(TKDXComponent& DataSet)>;
// One progress report of a running operation: the percentage and the
// caller's Continue flag.
using TKDXProgressStep = std::function<void(int32_t PercentDone, bool& Continue)>;

// The wait dialog of one operation, when dialogs are registered.
class TKDXOperationWait {
 public:
  TKDXOperationWait() = default;
  ~TKDXOperationWait() { Stop(); }
  TKDXOperationWait(const TKDXOperationWait&) = delete;
  TKDXOperationWait& operator=(const TKDXOperationWait&) = delete;

  // Makes the dialog, sets its bar to 0 and starts the wait with Message;
  // nothing without registered dialogs.
  void Start(const std::string& Message);
  // Sets the bar to Percent, lets pending events run (from the start of the
  // wait, so that "Abort" is seen before the dialog shows) and clears
  // Continue once the user aborted. Nothing without a started dialog.
  void Progress(int32_t Percent, bool& Continue);
  // Stops the wait and frees the dialog.
  void Stop();

 private:
  std::unique_ptr<IKDXWaitDialog> FDialog;  // owned for one operation
};

}  // namespace orrivane
