// A browser view for tests of the forms: records where it is sent and
// lets the test play the history's command-state events.
#pragma once

#include <vector>

#include "programs/common/BrowserView.h"

namespace orrivane::testing {

class TRecordingBrowser : public programs::TBrowserView {
  Q_OBJECT

 public:
  using TBrowserView::TBrowserView;

  void Navigate(const QUrl& Url) override { Navigated.push_back(Url); }
  void Back() override { ++BackCalls; }
  void Forward() override { ++ForwardCalls; }
  QUrl Url() const override { return Navigated.empty() ? QUrl() : Navigated.back(); }

  // Plays the browser showing another page (a link followed, a step back).
  void ReportPage(const QUrl& Url) { emit PageShown(Url); }

  // Plays the browser reporting what its history allows.
  void ReportHistory(bool CanGoBack, bool CanGoForward) {
    emit BackEnabledChanged(CanGoBack);
    emit ForwardEnabledChanged(CanGoForward);
  }

  std::vector<QUrl> Navigated;
  int BackCalls = 0;
  int ForwardCalls = 0;
};

// A factory that makes recording browsers and keeps the last one made.
struct TRecordingBrowserFactory {
  TRecordingBrowser* Last = nullptr;
  programs::TBrowserFactory Factory() {
    return [this](QWidget* Parent) {
      auto browser = std::make_unique<TRecordingBrowser>(Parent);
      Last = browser.get();
      return std::unique_ptr<programs::TBrowserView>(std::move(browser));
    };
  }
};

}  // namespace orrivane::testing
