// The browser view over Qt WebEngine: authors' pages use CSS and images, so
// the programs show them in a full web engine. The Back and Forward actions
// of the engine's page report when they change, which is when the history
// gains or loses an entry on either side.
#pragma once

#include "programs/common/BrowserView.h"

class QWebEngineView;

namespace orrivane::programs {

class TWebBrowserView : public TBrowserView {
  Q_OBJECT

 public:
  explicit TWebBrowserView(QWidget* Parent = nullptr);

  void Navigate(const QUrl& Url) override;
  void Back() override;
  void Forward() override;
  QUrl Url() const override;

  // The engine's view, for what only a real browser has (tests that click
  // into a page).
  QWebEngineView* View() const { return FView; }

 private:
  QWebEngineView* FView;  // owned by this widget as its child
};

// The factory the programs pass to their forms.
std::unique_ptr<TBrowserView> CreateWebBrowserView(QWidget* Parent);

}  // namespace orrivane::programs
