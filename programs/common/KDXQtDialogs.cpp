// The components' dialogs as Qt forms.
#include "programs/common/KDXQtDialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "programs/common/KDXDlgWait.h"
#include "programs/common/KDXPasswordDialog.h"
#include "programs/common/ModalRunner.h"

namespace orrivane::programs {

// Each call makes a new wait dialog with the standard delay and no parent; the caller owns it
// through the returned pointer.
std::unique_ptr<IKDXWaitDialog> TKDXQtDialogs::CreateWaitDialog() { return std::make_unique<TfrmWait>(); }

bool TKDXQtDialogs::ShowDatabasePasswordDialog(const std::string& Name, std::string& Password) {
  QString typed;
  // Password is written only when the dialog ends with "OK".
  if (!programs::ShowDatabasePasswordDialog(FRunner, QString::fromStdString(Name), typed)) return false;
  Password = typed.toStdString();
  return true;
}

bool TKDXQtDialogs::ConfirmYesNo(const std::string& Text) {
  QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), QString::fromStdString(Text),
                  QMessageBox::Yes | QMessageBox::No);
  // Only "Yes" counts as yes; "No" or any other ending gives false.
  return FRunner.Run(box) == QMessageBox::Yes;
}

void TKDXQtDialogs::ShowMessage(const std::string& Text, bool Warning) {
  QMessageBox box(Warning ? QMessageBox::Warning : QMessageBox::Information, QCoreApplication::applicationName(),
                  QString::fromStdString(Text), QMessageBox::Ok);
  // The result is not used: the box only waits for the user.
  FRunner.Run(box);
}

}  // namespace orrivane::programs
