// The components' dialogs as Qt forms.
#include "programs/common/KDXQtDialogs.h"

#include "programs/common/KDXDlgWait.h"
#include "programs/common/KDXPasswordDialog.h"

namespace orrivane::programs {

std::unique_ptr<IKDXWaitDialog> TKDXQtDialogs::CreateWaitDialog() { return std::make_unique<TfrmWait>(); }

bool TKDXQtDialogs::ShowDatabasePasswordDialog(const std::string& Name, std::string& Password) {
  QString typed;
  if (!programs::ShowDatabasePasswordDialog(FRunner, QString::fromStdString(Name), typed)) return false;
  Password = typed.toStdString();
  return true;
}

}  // namespace orrivane::programs
