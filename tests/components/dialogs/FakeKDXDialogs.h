// A stand-in for the programs' dialogs in component tests: it records every
// call of the wait dialogs it makes, presses "Abort" at a chosen
// ProcessMessages call, answers confirmations as told and keeps the
// messages shown. Registered for the scope of the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/components/dialogs/KDXDialogs.h"

namespace orrivane::testing {

class FakeKDXDialogs : public IKDXDialogs {
 public:
  FakeKDXDialogs() { SetKDXDialogs(this); }
  ~FakeKDXDialogs() override { SetKDXDialogs(nullptr); }
  FakeKDXDialogs(const FakeKDXDialogs&) = delete;
  FakeKDXDialogs& operator=(const FakeKDXDialogs&) = delete;

  // The wait dialogs' calls in order: "start <text>", "position <n>",
  // "events", "stop".
  std::vector<std::string> Calls;
  // "Abort" is pressed during this ProcessMessages call (from 1; 0 never).
  int AbortAtEvents = 0;
  // The answer to ConfirmYesNo and the texts it was asked.
  bool ConfirmAnswer = false;
  std::vector<std::string> Confirmations;
  // ShowMessage's texts, "warning: " or "information: " first.
  std::vector<std::string> Messages;

  std::unique_ptr<IKDXWaitDialog> CreateWaitDialog() override { return std::make_unique<Wait>(*this); }
  bool ShowDatabasePasswordDialog(const std::string&, std::string&) override { return false; }
  bool ConfirmYesNo(const std::string& Text) override {
    Confirmations.push_back(Text);
    return ConfirmAnswer;
  }
  void ShowMessage(const std::string& Text, bool Warning) override {
    Messages.push_back((Warning ? "warning: " : "information: ") + Text);
  }

 private:
  class Wait : public IKDXWaitDialog {
   public:
    explicit Wait(FakeKDXDialogs& Owner) : FOwner(Owner) {}
    void StartWait(const std::string& Message) override {
      FAborted = false;
      FOwner.Calls.push_back("start " + Message);
    }
    void SetPosition(int Percent) override { FOwner.Calls.push_back("position " + std::to_string(Percent)); }
    void ProcessMessages() override {
      FOwner.Calls.push_back("events");
      if (++FOwner.FEvents == FOwner.AbortAtEvents) FAborted = true;
    }
    bool Aborted() const override { return FAborted; }
    void StopWait() override { FOwner.Calls.push_back("stop"); }

   private:
    FakeKDXDialogs& FOwner;
    bool FAborted = false;
  };

  int FEvents = 0;
};

}  // namespace orrivane::testing
