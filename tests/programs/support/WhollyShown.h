// Whether a control can be seen and reached in its window: it is shown,
// lies wholly inside its window and inside every parent between, and (for
// IsWhollyShown) has at least the size it needs to show itself whole: a
// squeezed button cuts its caption, a picture button its picture, and a
// scrolling view has room for no line. Used by the tests of the windows at
// their smallest.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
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

// The size a control needs to show itself whole: its caption, the picture
// of a picture button, one line of a scrolling view (its content scrolls).
inline QSize NeededSize(const QWidget* Widget) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(Widget); button && button->text().isEmpty())
    return button->iconSize();
  if (const auto* view = qobject_cast<const QAbstractScrollArea*>(Widget))
    return QSize(view->fontMetrics().averageCharWidth(), view->fontMetrics().height()) +
           (view->size() - view->viewport()->size());
  return Widget->minimumSizeHint();
}

inline ::testing::AssertionResult IsWhollyShown(const QWidget* Widget) {
  const QSize needed = NeededSize(Widget);
  if (needed.isValid() && (Widget->width() < needed.width() || Widget->height() < needed.height()))
    return ::testing::AssertionFailure() << Widget->objectName().toStdString() << " is " << Widget->width() << "x"
                                         << Widget->height() << ", less than the " << needed.width() << "x"
                                         << needed.height() << " it needs";
  return IsWhollyInside(Widget);
}

}  // namespace orrivane::testing
