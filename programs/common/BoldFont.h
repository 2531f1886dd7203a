// The forms' bold captions ("Obsah", the manager's header buttons, headings).
#pragma once

class QWidget;

namespace orrivane::programs {

// Shows Widget's text in the bold variant of its current font.
void SetBold(QWidget* Widget);

}  // namespace orrivane::programs
