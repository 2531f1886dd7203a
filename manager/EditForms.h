// The two forms of the main window's bottom panel: the edit form, which
// shows the loaded item (all its controls disabled until a row is
// selected), and the add form for a new item. Both are plain views: the
// main form owns the state (the loaded item, the modified flag) and runs
// their handlers.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace orrivane::manager {

// The four fields both forms share. The title and path edits take no more
// characters than their database fields hold.
struct TItemFields {
  QSpinBox* SpinEditInt;  // the item's index, an integer edit without spin buttons
  QLineEdit* EditTitle;
  QLineEdit* EditPath;
  QPlainTextEdit* MemoContent;  // one memo line per line of the text
};

// Index 0, empty title, path and content.
void ClearItemFields(const TItemFields& Fields);

class TFrmEditForm : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmEditForm(QWidget* Parent = nullptr);

  // Enables or disables every control: the labels, the fields and the
  // buttons.
  void SetControlsEnabled(bool Enabled);

  QLabel* LabelIndex;
  QLabel* LabelTitle;
  QLabel* LabelPath;
  QLabel* LabelContent;
  TItemFields Fields;
  QToolButton* ButtonPath;
  QPushButton* ButtonChange;
  QPushButton* ButtonTest;
  QPushButton* ButtonCancelChanges;
};

class TFrmAddForm : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmAddForm(QWidget* Parent = nullptr);

  // Index 0, empty title, path and content.
  void ClearFields();

  TItemFields Fields;
  QToolButton* PngSpeedButton1;
  QPushButton* ButtonAdd;
  QPushButton* TntButton1;
};

}  // namespace orrivane::manager
