// Browser view over Qt WebEngine.
#include "programs/common/WebBrowserView.h"

#include <QAction>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace orrivane::programs {

TWebBrowserView::TWebBrowserView(QWidget* Parent) : TBrowserView(Parent), FView(new QWebEngineView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  setFocusProxy(FView);
  // The page's own Back and Forward actions are enabled exactly when the
  // history allows the step; their change is the command-state event.
  QAction* back = FView->pageAction(QWebEnginePage::Back);
  QAction* forward = FView->pageAction(QWebEnginePage::Forward);
  connect(back, &QAction::changed, this, [this, back] { emit BackEnabledChanged(back->isEnabled()); });
  connect(forward, &QAction::changed, this, [this, forward] { emit ForwardEnabledChanged(forward->isEnabled()); });
  connect(FView, &QWebEngineView::urlChanged, this, &TBrowserView::PageShown);
}

void TWebBrowserView::Navigate(const QUrl& Url) { FView->load(Url); }

void TWebBrowserView::Back() { FView->back(); }

void TWebBrowserView::Forward() { FView->forward(); }

QUrl TWebBrowserView::Url() const { return FView->url(); }

std::unique_ptr<TBrowserView> CreateWebBrowserView(QWidget* Parent) {
  return std::make_unique<TWebBrowserView>(Parent);
}

}  // namespace orrivane::programs
