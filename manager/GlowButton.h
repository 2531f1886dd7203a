// A header button of the manager. A check-style one does not flip its
// down state by itself when clicked: its handler sets the state, so that a
// click by the user and a call of the handler from code behave alike.
#pragma once

#include <QToolButton>

namespace orrivane::manager {

class TGlowButton : public QToolButton {
  Q_OBJECT

 public:
  using QToolButton::QToolButton;

 protected:
  void nextCheckState() override {}
};

}  // namespace orrivane::manager
