// The row of buttons at the foot of the small fixed-size dialogs: each
// button as wide as its design asks or as its caption needs, whichever is
// more, so that no caption is cut in any font, and the row centred across
// the dialog.
#pragma once

#include <QSize>

#include <initializer_list>

class QPushButton;
class QWidget;

namespace orrivane::programs {

// Places Buttons side by side at Top, Gap pixels apart, centred across
// Form; each at least LeastSize.
void PlaceButtonRow(const QWidget& Form, int Top, QSize LeastSize, int Gap, std::initializer_list<QPushButton*> Buttons);

}  // namespace orrivane::programs
