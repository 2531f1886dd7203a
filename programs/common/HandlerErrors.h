// The programs' default error handler. A form handler that fails shows the
// error's message in a message box and the program goes on: the handler
// stops where the error arose and what it did before stays done. Handlers
// are wrapped at the point where Qt calls them, so that no exception ever
// unwinds through Qt's own frames.
#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace orrivane::programs {

class IModalRunner;

// Shows Message in an error box over Parent.
void ShowErrorMessage(IModalRunner& Runner, QWidget* Parent, const QString& Message);

// Shows the message of the exception in flight (call inside a catch block).
void ShowCurrentError(IModalRunner& Runner, QWidget* Parent);

// Runs Handler; an exception it raises is shown by ShowErrorMessage.
// Returns whether the handler ran to its end.
template <typename F>
bool RunHandler(IModalRunner& Runner, QWidget* Parent, F&& Handler) {
  try {
    std::forward<F>(Handler)();
    return true;
  } catch (...) {
    ShowCurrentError(Runner, Parent);
    return false;
  }
}

}  // namespace orrivane::programs
