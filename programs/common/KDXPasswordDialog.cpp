// The password dialog of opening a database.
#include "programs/common/KDXPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "programs/common/ButtonRow.h"
#include "programs/common/ModalRunner.h"

namespace orrivane::programs {

TKDXPassDialog::TKDXPassDialog(QWidget* Parent)
    : QDialog(Parent),
      lbName(new QLabel(this)),
      Label1(new QLabel(QStringLiteral("Password:"), this)),
      Pass(new QLineEdit(this)),
      cbOk(new QPushButton(QStringLiteral("OK"), this)),
      cbCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  setObjectName(QStringLiteral("KDXPassDialog"));
  setWindowTitle(QStringLiteral("Database authentication"));
  setFixedSize(216, 118);
  lbName->setObjectName(QStringLiteral("lbName"));
  lbName->setAlignment(Qt::AlignCenter);
  lbName->setGeometry(8, 8, 200, 16);
  Label1->setObjectName(QStringLiteral("Label1"));
  // The label as wide as its caption needs, the edit in the rest.
  Label1->setGeometry(QRect(QPoint(8, 36), QSize(60, 16).expandedTo(Label1->sizeHint())));
  Pass->setObjectName(QStringLiteral("Pass"));
  Pass->setEchoMode(QLineEdit::Password);
  // Example: with the label at its 60-pixel minimum, right() is 8 + 60 - 1 = 67, so 69 loses to
  // 70. The edit then spans 216 - 8 - 70 = 138 pixels, ending 8 pixels before the right edge.
  const int passLeft = std::max(70, Label1->geometry().right() + 2);
  Pass->setGeometry(passLeft, 32, width() - 8 - passLeft, 22);
  cbOk->setObjectName(QStringLiteral("cbOk"));
  cbOk->setDefault(true);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  PlaceButtonRow(*this, 80, QSize(75, 27), 10, {cbOk, cbCancel});
  connect(cbOk, &QPushButton::clicked, this, &TKDXPassDialog::cbOkClick);
  // Cancel rejects without touching FPassword, so Password() keeps its previous value.
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TKDXPassDialog::cbOkClick() {
  // The text is copied before accept, so Password() still has it after the dialog has closed.
  FPassword = Pass->text();
  accept();
}

bool ShowDatabasePasswordDialog(IModalRunner& Runner, const QString& Name, QString& Password) {
  // A fresh dialog on the stack without a parent, so each call starts from empty state and the
  // dialog is destroyed on return.
  TKDXPassDialog dialog;
  dialog.Pass->clear();
  dialog.lbName->setText(Name);
  // Any result other than Accepted (Cancel, Esc, closing the window, or a scripted answer) returns
  // false and leaves Password as it was.
  if (Runner.Run(dialog) != QDialog::Accepted) return false;
  Password = dialog.Password();
  return true;
}

}  // namespace orrivane::programs
