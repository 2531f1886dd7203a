// The manager's about box.
#pragma once

#include <QDialog>

class QLabel;

namespace orrivane::manager {

class TFrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmAbout(QWidget* Parent = nullptr);

  QLabel* LabelBuild;
  QLabel* LabelDate;

 private:
  void FormCreate();
};

}  // namespace orrivane::manager
