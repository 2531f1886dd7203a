// The password dialog of opening a database.
#include "programs/common/KDXPasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
  Label1->setGeometry(8, 36, 60, 16);
  Pass->setObjectName(QStringLiteral("Pass"));
  Pass->setEchoMode(QLineEdit::Password);
  Pass->setGeometry(70, 32, 138, 22);
  cbOk->setObjectName(QStringLiteral("cbOk"));
  cbOk->setDefault(true);
  cbOk->setGeometry(28, 80, 75, 27);
  cbCancel->setObjectName(QStringLiteral("cbCancel"));
  cbCancel->setGeometry(113, 80, 75, 27);
  connect(cbOk, &QPushButton::clicked, this, &TKDXPassDialog::cbOkClick);
  connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TKDXPassDialog::cbOkClick() {
  FPassword = Pass->text();
  accept();
}

bool ShowDatabasePasswordDialog(IModalRunner& Runner, const QString& Name, QString& Password) {
  TKDXPassDialog dialog;
  dialog.Pass->clear();
  dialog.lbName->setText(Name);
  if (Runner.Run(dialog) != QDialog::Accepted) return false;
  Password = dialog.Password();
  return true;
}

}  // namespace orrivane::programs
