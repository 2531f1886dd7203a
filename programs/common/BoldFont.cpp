// Bold captions.
#include "programs/common/BoldFont.h"

#include <QWidget>

namespace orrivane::programs {

// Copying the current font first keeps its family and size, so only the weight changes.
void SetBold(QWidget* Widget) {
  QFont bold = Widget->font();
  bold.setBold(true);
  Widget->setFont(bold);
}

}  // namespace orrivane::programs
