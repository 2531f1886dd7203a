// The embedded browser as the forms see it: navigate to a page, go back and
// forward in its history, and hear when going back or forward becomes
// possible or impossible. The forms hold this class, not the web engine, so
// that their logic runs in tests with a recording stand-in.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace orrivane::programs {

class TBrowserView : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Starts loading Url; history and the signals follow once it loads.
  virtual void Navigate(const QUrl& Url) = 0;
  // One step back or forward in the history; nothing when there is none.
  virtual void Back() = 0;
  virtual void Forward() = 0;
  // The page shown or being loaded.
  virtual QUrl Url() const = 0;

 signals:
  // Emitted whenever going back (forward) becomes possible or impossible.
  void BackEnabledChanged(bool Enabled);
  void ForwardEnabledChanged(bool Enabled);
  // Emitted when another page is shown: navigated to, a link followed, a
  // step back or forward.
  void PageShown(const QUrl& Url);
};

// Makes the browser a form embeds; the programs pass the web engine's,
// tests a recording one.
using TBrowserFactory = std::function<std::unique_ptr<TBrowserView>(QWidget* Parent)>;

}  // namespace orrivane::programs
