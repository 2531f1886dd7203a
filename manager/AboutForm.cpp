// The about box.
#include "manager/AboutForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace orrivane::manager {

// The labels are made in the initializer list so they exist before the layout takes them; the
// picture and the Close button are locals that the dialog owns through their parent. The text
// column has a stretch above and below, which centres the two labels beside the top-aligned icon.
TFrmAbout::TFrmAbout(QWidget* Parent)
    : QDialog(Parent), LabelBuild(new QLabel(QStringLiteral("Build: 1"), this)), LabelDate(new QLabel(this)) {
  setObjectName(QStringLiteral("FrmAbout"));
  setWindowTitle(QStringLiteral("About Orrivane"));
  setFixedSize(490, 175);
  LabelBuild->setObjectName(QStringLiteral("LabelBuild"));
  LabelDate->setObjectName(QStringLiteral("LabelDate"));
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64, 64));
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("ButtonClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* texts = new QVBoxLayout;
  texts->addStretch(1);
  texts->addWidget(LabelBuild);
  texts->addWidget(LabelDate);
  texts->addStretch(1);
  texts->addWidget(close, 0, Qt::AlignRight);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
  // Runs last, so its texts replace the build text given in the initializer list.
  FormCreate();
}

void TFrmAbout::FormCreate() {
  LabelBuild->setText(QStringLiteral("Build 1"));
  LabelDate->setText(QStringLiteral("14.8. 2007"));
}

}  // namespace orrivane::manager
