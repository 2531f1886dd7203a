// The programs' default error handler.
#include "programs/common/HandlerErrors.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "programs/common/ModalRunner.h"

namespace orrivane::programs {

void ShowErrorMessage(IModalRunner& Runner, QWidget* Parent, const QString& Message) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), Message, QMessageBox::Ok, Parent);
  // The object name lets the box be found by name.
  box.setObjectName(QStringLiteral("ErrorMessage"));
  // The box is shown through Runner rather than exec, so the caller decides how it runs.
  Runner.Run(box);
}

void ShowCurrentError(IModalRunner& Runner, QWidget* Parent) {
  try {
    // Rethrowing the exception in flight reveals its type; with none in flight, std::terminate is
    // called.
    throw;
  } catch (const std::exception& e) {
    ShowErrorMessage(Runner, Parent, QString::fromUtf8(e.what()));
  } catch (...) {
    // Exceptions that are not std::exception carry no message, so a fixed text is shown.
    ShowErrorMessage(Runner, Parent, QStringLiteral("Unknown error"));
  }
}

}  // namespace orrivane::programs
