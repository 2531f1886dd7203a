// The reindex dialog.
#include "manager/DialogReindex.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "manager/Questions.h"
#include "programs/common/BoldFont.h"
#include "programs/common/HandlerErrors.h"
#include "programs/common/ModalRunner.h"

namespace orrivane::manager {

namespace {

// Marks a rebuild as running and disables the dialog's buttons for its
// length, also when it fails.
class TRebuildScope {
 public:
  // Sets the flag and disables the buttons at once; the destructor undoes both, so an exception
  // from the rebuild or the message leaves the dialog usable again. The widgets and the flag must
  // outlive the scope.
  TRebuildScope(bool& Running, std::initializer_list<QWidget*> Buttons) : FRunning(Running), FButtons(Buttons) {
    FRunning = true;
    for (QWidget* button : FButtons) button->setEnabled(false);
  }
  ~TRebuildScope() {
    for (QWidget* button : FButtons) button->setEnabled(true);
    FRunning = false;
  }
  // A copy would run the destructor twice, enabling the buttons and clearing the flag while the
  // rebuild still runs.
  TRebuildScope(const TRebuildScope&) = delete;
  TRebuildScope& operator=(const TRebuildScope&) = delete;

 private:
  bool& FRunning;
  std::vector<QWidget*> FButtons;
};

}  // namespace

// The bar starts at 0 of 100 until SetMax gives the real count. Close goes through the overridden
// reject, so it is refused like Esc while a rebuild runs.
TFrmDialogReindex::TFrmDialogReindex(THelpDataManager& Data, programs::IModalRunner& Runner, QWidget* Parent)
    : QDialog(Parent),
      ProgressBar1(new QProgressBar(this)),
      TntButton2(new QPushButton(QStringLiteral("Reindex"), this)),
      ButtonClose(new QPushButton(QStringLiteral("Close"), this)),
      FData(Data),
      FRunner(Runner) {
  setObjectName(QStringLiteral("FrmDialogReindex"));
  setWindowTitle(QStringLiteral("Reindex database"));
  setFixedSize(518, 179);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setFixedSize(352, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  TntButton2->setObjectName(QStringLiteral("TntButton2"));
  ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(48, 48));
  auto* question = new QLabel(QStringLiteral("Do you want to reindex database?"), this);
  question->setObjectName(QStringLiteral("LabelQuestion"));
  programs::SetBold(question);
  auto* second = new QLabel(this);
  second->setObjectName(QStringLiteral("LabelInfo"));
  auto* texts = new QVBoxLayout;
  texts->addWidget(question);
  texts->addWidget(second);
  texts->addWidget(ProgressBar1);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(TntButton2);
  buttons->addWidget(ButtonClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  connect(TntButton2, &QPushButton::clicked, this, &TFrmDialogReindex::TntButton2Click);
  connect(ButtonClose, &QPushButton::clicked, this, &TFrmDialogReindex::reject);
}

void TFrmDialogReindex::TntButton2Click() {
  // A call that arrives while Step lets events run returns here, so two rebuilds never overlap.
  if (FRebuilding) return;
  programs::RunHandler(FRunner, this, [this] {
    // Checked before the scope, so a read-only database raises with the buttons still enabled and
    // the bar untouched.
    RequireWritable(FData);
    TRebuildScope scope(FRebuilding, {TntButton2, ButtonClose});
    ProgressBar1->setValue(0);
    // The rebuild calls back SetMax and Step on this dialog.
    FData.RebuildVocabulary(*this);
    FRunner.Run(*MakeDoneMessage(this));
    // Reset only after the message closes, so a full bar shows beside it; the scope keeps the
    // buttons disabled until here.
    ProgressBar1->setValue(0);
  });
}

void TFrmDialogReindex::SetMax(int Count) {
  ProgressBar1->setRange(0, Count);
  ProgressBar1->setValue(0);
}

// After SetMax(3), three calls take the bar from 0 through 1 and 2 to 3.
void TFrmDialogReindex::Step() {
  ProgressBar1->setValue(ProgressBar1->value() + 1);
  QCoreApplication::processEvents();
}

void TFrmDialogReindex::reject() {
  if (!FRebuilding) QDialog::reject();
}

}  // namespace orrivane::manager
