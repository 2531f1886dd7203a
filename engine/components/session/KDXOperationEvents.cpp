// The stand-in wait dialog of the components' long operations.
#include "engine/components/session/KDXOperationEvents.h"

namespace orrivane {

void TKDXOperationWait::Start(const std::string& Message) {
  // Any wait left from an earlier Start is ended first, so each object drives at most one dialog.
  Stop();
  IKDXDialogs* dialogs = KDXDialogs();
  if (!dialogs) return;
  FDialog = dialogs->CreateWaitDialog();
  if (!FDialog) return;
  FDialog->SetPosition(0);
  FDialog->StartWait(Message);
}

void TKDXOperationWait::Progress(int32_t Percent, bool& Continue) {
  if (!FDialog) return;
  FDialog->SetPosition(Percent);
  FDialog->ProcessMessages();
  // Continue is only ever cleared here, never set, so a false already in it stays false.
  if (FDialog->Aborted()) Continue = false;
}

void TKDXOperationWait::Stop() {
  if (!FDialog) return;
  // FDialog is emptied before StopWait runs, so a nested Stop or Progress finds no dialog. The
  // dialog is freed on return.
  std::unique_ptr<IKDXWaitDialog> dialog = std::move(FDialog);
  dialog->StopWait();
}

}  // namespace orrivane
