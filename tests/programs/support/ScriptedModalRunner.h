// A modal runner for tests: every dialog a form runs is recorded with its
// texts and answered by the next scripted answer, without an event loop.
// Error messages need no script: they are recorded and acknowledged. Any
// other dialog without a scripted answer fails the test.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "programs/common/ModalRunner.h"

namespace orrivane::testing {

struct TShownDialog {
  QString Name;         // the dialog's object name
  QString Title;        // its window title
  QString Text;         // a message box's text
  QString Informative;  // a message box's informative text
  std::vector<QString> Buttons;  // a message box's standard buttons, as their texts
};

class TScriptedModalRunner : public programs::IModalRunner {
 public:
  using TAnswer = std::function<int(QDialog&)>;

  // The next dialog is answered by Answer.
  void Then(TAnswer Answer) { FAnswers.push_back(std::move(Answer)); }
  // The next dialog is answered with Result (a button or dialog code).
  void ThenAnswer(int Result) {
    Then([Result](QDialog&) { return Result; });
  }

  int Run(QDialog& Dialog) override {
    TShownDialog shown{Dialog.objectName(), Dialog.windowTitle(), {}, {}, {}};
    if (auto* box = qobject_cast<QMessageBox*>(&Dialog)) {
      shown.Text = box->text();
      shown.Informative = box->informativeText();
      for (QAbstractButton* button : box->buttons()) shown.Buttons.push_back(button->text().remove(QLatin1Char('&')));
    }
    Shown.push_back(shown);
    if (shown.Name == QLatin1String("ErrorMessage")) return QMessageBox::Ok;
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected dialog " << shown.Name.toStdString() << ": " << shown.Title.toStdString();
      return QDialog::Rejected;
    }
    TAnswer answer = std::move(FAnswers.front());
    FAnswers.pop_front();
    return answer(Dialog);
  }

  // The texts of the error messages shown, in order.
  std::vector<QString> Errors() const {
    std::vector<QString> errors;
    for (const TShownDialog& shown : Shown)
      if (shown.Name == QLatin1String("ErrorMessage")) errors.push_back(shown.Text);
    return errors;
  }
  // Whether every scripted answer was used.
  bool AllAnswered() const { return FAnswers.empty(); }

  std::vector<TShownDialog> Shown;

 private:
  std::deque<TAnswer> FAnswers;
};

}  // namespace orrivane::testing
