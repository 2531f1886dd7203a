// The two dialogs that the dataset components show: the wait dialog during
// long operations (repairing or converting a database; copying, importing
// or restructuring a table) and the password dialog when opening a
// database needs one. The components link no GUI library; they reach the
// dialogs through these interfaces, which the programs implement with Qt
// (and register with SetKDXDialogs at start) and tests with fakes. Without
// registered dialogs the components ask nothing and show no progress, as a
// silent database component does.
#pragma once

#include <memory>
#include <string>

namespace orrivane {

// One long operation's wait dialog. The caller starts it, reports each new
// percentage, lets pending events run at every step and stops when
// Aborted() turns true, and stops the wait at the end.
//
// Events run at every step from StartWait on, whether or not the dialog is
// visible yet: the timer that shows it, the buttons and background mode all
// live on those events, so a dialog that waited to be shown before letting
// them run would never be shown by its timer and never see "Abort".
class IKDXWaitDialog {
 public:
  virtual ~IKDXWaitDialog() = default;
  // Starts the wait with Message (UTF-8): the dialog appears only when the
  // operation is still running and at most half done half a second later.
  virtual void StartWait(const std::string& Message) = 0;
  // The operation's progress, 0 to 100.
  virtual void SetPosition(int Percent) = 0;
  // Lets pending events run (the timer, the buttons, background mode);
  // valid at any time between StartWait and StopWait.
  virtual void ProcessMessages() = 0;
  // Whether the user pressed "Abort" since StartWait.
  virtual bool Aborted() const = 0;
  // Ends the wait and hides the dialog.
  virtual void StopWait() = 0;
};

class IKDXDialogs {
 public:
  virtual ~IKDXDialogs() = default;
  // A new wait dialog, owned by the caller for one operation.
  virtual std::unique_ptr<IKDXWaitDialog> CreateWaitDialog() = 0;
  // Asks for the password of the database called Name (UTF-8, may be
  // empty). True with Password set to the typed text (possibly empty) when
  // the user confirms, false when the user cancels.
  virtual bool ShowDatabasePasswordDialog(const std::string& Name, std::string& Password) = 0;
  // A confirmation with the buttons Yes and No: true for Yes. Without a
  // way to ask, the answer is No.
  virtual bool ConfirmYesNo(const std::string& Text) {
    (void)Text;
    return false;
  }
  // An information (Warning false) or warning (true) message with an OK
  // button; returns once it is closed.
  virtual void ShowMessage(const std::string& Text, bool Warning) {
    (void)Text;
    (void)Warning;
  }
};

// The dialogs the components use; null (the default) for none. Borrowed:
// the program keeps them alive while components may use them.
void SetKDXDialogs(IKDXDialogs* Dialogs);
IKDXDialogs* KDXDialogs();

}  // namespace orrivane
