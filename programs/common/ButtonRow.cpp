// The foot row of buttons.
#include "programs/common/ButtonRow.h"

#include <QPushButton>

namespace orrivane::programs {

void PlaceButtonRow(const QWidget& Form, int Top, QSize LeastSize, int Gap, std::initializer_list<QPushButton*> Buttons) {
  // The row starts at -Gap so that n buttons add n-1 gaps; two buttons 75 wide with a gap of 6
  // make 156, which on a form 300 wide puts the first at 72.
  int rowWidth = -Gap;
  for (const QPushButton* button : Buttons) rowWidth += LeastSize.expandedTo(button->sizeHint()).width() + Gap;
  int left = (Form.width() - rowWidth) / 2;
  for (QPushButton* button : Buttons) {
    const QSize size = LeastSize.expandedTo(button->sizeHint());
    button->setGeometry(QRect(QPoint(left, Top), size));
    left += size.width() + Gap;
  }
}

}  // namespace orrivane::programs
