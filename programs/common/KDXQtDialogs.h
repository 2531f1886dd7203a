// The programs' implementation of the components' dialogs with Qt forms.
#pragma once

#include "programs/common/KDXDialogs.h"

namespace orrivane::programs {

class IModalRunner;

class TKDXQtDialogs : public IKDXDialogs {
 public:
  // Runner shows the password dialog; it must outlive this object.
  explicit TKDXQtDialogs(IModalRunner& Runner) : FRunner(Runner) {}

  std::unique_ptr<IKDXWaitDialog> CreateWaitDialog() override;
  bool ShowDatabasePasswordDialog(const std::string& Name, std::string& Password) override;
  // The repair question and the repair's log, as message boxes.
  bool ConfirmYesNo(const std::string& Text) override;
  void ShowMessage(const std::string& Text, bool Warning) override;

 private:
  IModalRunner& FRunner;
};

// The Qt dialogs registered as the components' dialogs for the life of this
// object (a program's main scope).
class TKDXRegisteredDialogs {
 public:
  explicit TKDXRegisteredDialogs(IModalRunner& Runner) : FDialogs(Runner) { SetKDXDialogs(&FDialogs); }
  ~TKDXRegisteredDialogs() { SetKDXDialogs(nullptr); }
  TKDXRegisteredDialogs(const TKDXRegisteredDialogs&) = delete;
  TKDXRegisteredDialogs& operator=(const TKDXRegisteredDialogs&) = delete;

 private:
  TKDXQtDialogs FDialogs;
};

}  // namespace orrivane::programs
