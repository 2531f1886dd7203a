// The preview forms.
#include "manager/PreviewForms.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace orrivane::manager {

// The factory builds the browser with this form as its parent; release() hands it from the
// unique_ptr to that Qt parent, which deletes it together with the form.
TFrmPreview::TFrmPreview(const programs::TBrowserFactory& MakeBrowser, QWidget* Parent)
    : QWidget(Parent), EmbeddedWB1(MakeBrowser(this).release()) {
  setObjectName(QStringLiteral("FrmPreview"));
  EmbeddedWB1->setObjectName(QStringLiteral("EmbeddedWB1"));
  // With NoFocus the browser takes no keyboard focus, neither by click nor by Tab.
  EmbeddedWB1->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  // Zero margins let the browser fill the whole form.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(EmbeddedWB1);
}

TFrmPreviewFormNothing::TFrmPreviewFormNothing(QWidget* Parent)
    : QWidget(Parent),
      EditRelativePath(new QLineEdit(this)),
      MemoFullPath(new QPlainTextEdit(this)),
      LabelStatus(new QLabel(this)) {
  setObjectName(QStringLiteral("FrmPreviewFormNothing"));
  EditRelativePath->setObjectName(QStringLiteral("EditRelativePath"));
  // Both path fields are read-only and frameless, so they can be selected and copied but not
  // edited.
  EditRelativePath->setReadOnly(true);
  EditRelativePath->setFrame(false);
  MemoFullPath->setObjectName(QStringLiteral("MemoFullPath"));
  MemoFullPath->setReadOnly(true);
  MemoFullPath->setFrameShape(QFrame::NoFrame);
  MemoFullPath->setFixedHeight(64);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  // PlainText shows a status such as "<status>" literally instead of letting Qt take it for
  // rich-text markup.
  LabelStatus->setTextFormat(Qt::PlainText);
  auto* box = new QGroupBox(this);
  auto* inner = new QVBoxLayout(box);
  inner->addWidget(new QLabel(QStringLiteral("There is nothing to show"), box));
  inner->addWidget(new QLabel(QStringLiteral("Relative path:"), box));
  inner->addWidget(EditRelativePath);
  inner->addWidget(new QLabel(QStringLiteral("Full path:"), box));
  inner->addWidget(MemoFullPath);
  inner->addWidget(new QLabel(QStringLiteral("Status:"), box));
  inner->addWidget(LabelStatus);
  inner->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  // The form starts with the same texts that ShowNoPath restores later.
  ShowNoPath();
}

void TFrmPreviewFormNothing::ShowNoPath() {
  EditRelativePath->clear();
  MemoFullPath->clear();
  LabelStatus->setText(QStringLiteral("<status>"));
}

}  // namespace orrivane::manager
