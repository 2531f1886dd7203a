// Whether a control can be seen and reached in its window: it is shown,
// lies wholly inside its window and inside every parent between, and (for
// IsWhollyShown) has at least the size it needs to show itself whole: a
// squeezed button cuts its caption, a picture button its picture. Used by
// the tests of the windows at their smallest.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

namespace orrivane::testing {

inline ::testing::AssertionResult IsWhollyInside(const QWidget* Widget) {
  const std::string name = Widget->objectName().toStdString();
  if (!Widget->isVisible()) return ::testing::AssertionFailure() << name << " is not visible";
  for (const QWidget* parent = Widget->parentWidget(); parent; parent = parent->parentWidget()) {
    const QRect inParent(Widget->mapTo(parent, QPoint(0, 0)), Widget->size());
    if (!parent->rect().contains(inParent))
      return ::testing::AssertionFailure()
             << name << " at " << inParent.x() << "," << inParent.y() << " " << inParent.width() << "x"
             << inParent.height() << " is cut by " << parent->objectName().toStdString() << " of "
             << parent->width() << "x" << parent->height();
    if (parent->isWindow()) break;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult IsWhollyShown(const QWidget* Widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(Widget);
  const QSize needed = button && button->text().isEmpty() ? button->iconSize() : Widget->minimumSizeHint();
  if (needed.isValid() && (Widget->width() < needed.width() || Widget->height() < needed.height()))
    return ::testing::AssertionFailure() << Widget->objectName().toStdString() << " is " << Widget->width() << "x"
                                         << Widget->height() << ", less than the " << needed.width() << "x"
                                         << needed.height() << " it needs";
  return IsWhollyInside(Widget);
}

}  // namespace orrivane::testing
