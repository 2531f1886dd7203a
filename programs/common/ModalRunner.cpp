// The programs' modal runner.
#include "programs/common/ModalRunner.h"

#include <QDialog>

namespace orrivane::programs {

int TModalRunner::Run(QDialog& Dialog) { return Dialog.exec(); }

}  // namespace orrivane::programs
