// The password dialog of opening a database: "Database authentication"
// with the database's name, a masked password edit, "OK" and "Cancel".
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orrivane::programs {

class IModalRunner;

class TKDXPassDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TKDXPassDialog(QWidget* Parent = nullptr);

  // "OK": keeps the typed text as the answer and closes with Accepted.
  void cbOkClick();
  // The text kept by "OK".
  const QString& Password() const { return FPassword; }

 private:
  friend bool ShowDatabasePasswordDialog(IModalRunner&, const QString&, QString&);

  QLabel* lbName;
  QLabel* Label1;
  QLineEdit* Pass;
  QPushButton* cbOk;
  QPushButton* cbCancel;
  QString FPassword;  // set by "OK"
};

// Asks for the password of the database called Name through a fresh dialog
// with an empty edit. True with Password set to the typed text (also an
// empty one) on "OK"; false on "Cancel", leaving Password as it was.
bool ShowDatabasePasswordDialog(IModalRunner& Runner, const QString& Name, QString& Password);

}  // namespace orrivane::programs
