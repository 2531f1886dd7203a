// Runs a modal dialog and answers how it ended. Every modal dialog of the
// programs (questions, messages, file dialogs, the about box, the reindex
// dialog) goes through one runner, so that tests answer the dialogs with a
// scripted runner instead of a nested event loop.
#pragma once

class QDialog;

namespace orrivane::programs {

class IModalRunner {
 public:
  virtual ~IModalRunner() = default;
  // Shows Dialog modally; returns its result (a QDialog::DialogCode, or the
  // QMessageBox::StandardButton that ended a message box).
  virtual int Run(QDialog& Dialog) = 0;
};

// The programs' runner: QDialog::exec.
class TModalRunner : public IModalRunner {
 public:
  int Run(QDialog& Dialog) override;
};

}  // namespace orrivane::programs
