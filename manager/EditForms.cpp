// The edit and add forms.
#include "manager/EditForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <limits>

#include "programs/common/BoldFont.h"
#include "programs/common/HelpFieldSizes.h"

namespace orrivane::manager {

namespace {

// Sets the object name and hands back the same pointer, so a widget is made and named in one
// expression, as the member initializers need.
template <typename T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// Makes the four fields in Grid's rows 0-3, column 1, with their labels in
// column 0; the path row leaves column 2 for the browse button.
TItemFields MakeFields(QWidget* Form, QGridLayout* Grid, QLabel* Labels[4]) {
  TItemFields fields;
  // The full int32_t range, so any stored index shows without clamping; with no buttons the value
  // can only be typed.
  fields.SpinEditInt = Named(new QSpinBox(Form), "SpinEditInt");
  fields.SpinEditInt->setButtonSymbols(QAbstractSpinBox::NoButtons);
  fields.SpinEditInt->setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  fields.EditTitle = Named(new QLineEdit(Form), "EditTitle");
  fields.EditTitle->setMaxLength(programs::content_sizes::Title);
  fields.EditPath = Named(new QLineEdit(Form), "EditPath");
  fields.EditPath->setMaxLength(programs::content_sizes::Path);
  fields.MemoContent = Named(new QPlainTextEdit(Form), "MemoContent");
  fields.MemoContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const char* captions[4] = {"Index:", "Title:", "Path:", "Content:"};
  QWidget* editors[4] = {fields.SpinEditInt, fields.EditTitle, fields.EditPath, fields.MemoContent};
  // Rows 0, 1 and 3 span columns 1-2, while the path row spans column 1 only. Labels must hold
  // four labels, and their captions are set here so both forms match.
  for (int row = 0; row < 4; ++row) {
    Labels[row]->setText(QString::fromLatin1(captions[row]));
    Grid->addWidget(Labels[row], row, 0, Qt::AlignTop);
    Grid->addWidget(editors[row], row, 1, 1, row == 2 ? 1 : 2);
  }
  // Only the content row grows when the form is taller.
  Grid->setRowStretch(3, 1);
  return fields;
}

// The caller places it in grid cell (2, 2) beside the path.
QToolButton* MakeBrowseButton(QWidget* Form, const char* Name) {
  auto* button = Named(new QToolButton(Form), Name);
  button->setAutoRaise(true);
  button->setIcon(Form->style()->standardIcon(QStyle::SP_DirOpenIcon));
  button->setToolTip(QStringLiteral("Choose the page file"));
  return button;
}

}  // namespace

// The labels are made in the initializer list because MakeFields places them. The buttons go in
// row 4 across all three columns: Test on the left, Cancel changes and Change on the right.
TFrmEditForm::TFrmEditForm(QWidget* Parent)
    : QWidget(Parent),
      LabelIndex(Named(new QLabel(this), "LabelIndex")),
      LabelTitle(Named(new QLabel(this), "LabelTitle")),
      LabelPath(Named(new QLabel(this), "LabelPath")),
      LabelContent(Named(new QLabel(this), "LabelContent")) {
  setObjectName(QStringLiteral("FrmEditForm"));
  resize(572, 229);
  auto* grid = new QGridLayout(this);
  QLabel* labels[4] = {LabelIndex, LabelTitle, LabelPath, LabelContent};
  Fields = MakeFields(this, grid, labels);
  ButtonPath = MakeBrowseButton(this, "ButtonPath");
  grid->addWidget(ButtonPath, 2, 2);
  ButtonChange = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Change"), this),
                       "ButtonChange");
  ButtonTest = Named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("Test"), this),
                     "ButtonTest");
  ButtonCancelChanges = Named(new QPushButton(QStringLiteral("Cancel changes"), this), "ButtonCancelChanges");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ButtonTest);
  buttons->addStretch(1);
  buttons->addWidget(ButtonCancelChanges);
  buttons->addWidget(ButtonChange);
  grid->addLayout(buttons, 4, 0, 1, 3);
  // Called last, because every widget in its list must exist by now.
  SetControlsEnabled(false);
}

// A control added to the form stays enabled in either state unless it is listed here.
void TFrmEditForm::SetControlsEnabled(bool Enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{
           LabelIndex, LabelTitle, LabelPath, LabelContent, Fields.SpinEditInt, Fields.EditTitle, Fields.EditPath,
           Fields.MemoContent, ButtonChange, ButtonCancelChanges, ButtonPath, ButtonTest})
    control->setEnabled(Enabled);
}

// Unlike the edit form, its labels are unnamed locals, and a bold heading sits above the grid in a
// vertical layout.
TFrmAddForm::TFrmAddForm(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("FrmAddForm"));
  resize(623, 277);
  auto* outer = new QVBoxLayout(this);
  auto* heading = Named(new QLabel(QStringLiteral("Add new item"), this), "LabelHeading");
  programs::SetBold(heading);
  outer->addWidget(heading);
  auto* grid = new QGridLayout;
  QLabel* labels[4] = {new QLabel(this), new QLabel(this), new QLabel(this), new QLabel(this)};
  Fields = MakeFields(this, grid, labels);
  PngSpeedButton1 = MakeBrowseButton(this, "PngSpeedButton1");
  grid->addWidget(PngSpeedButton1, 2, 2);
  // Stretch 1 gives the grid, and so the content memo, the extra height.
  outer->addLayout(grid, 1);
  ButtonAdd = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("Add Item"), this),
                    "ButtonAdd");
  TntButton1 = Named(new QPushButton(QStringLiteral("Cancel adding"), this), "TntButton1");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(TntButton1);
  buttons->addWidget(ButtonAdd);
  outer->addLayout(buttons);
}

// Takes Fields by const reference yet changes the widgets through their pointers. It blocks no
// signals, so a caller that wants no change handlers blocks them first, as the main form's
// ClearEditForm does.
void ClearItemFields(const TItemFields& Fields) {
  Fields.SpinEditInt->setValue(0);
  Fields.EditTitle->clear();
  Fields.EditPath->clear();
  Fields.MemoContent->clear();
}

// The change signals of the add form's fields are not blocked here.
void TFrmAddForm::ClearFields() { ClearItemFields(Fields); }

}  // namespace orrivane::manager
