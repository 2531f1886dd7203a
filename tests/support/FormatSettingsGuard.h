// Restores the process-wide format settings when a test that changed them
// ends, however it ends.
#pragma once

#include "platform/rtl/FormatSettings.h"

namespace orrivane {

class FormatSettingsGuard {
 public:
  FormatSettingsGuard() : FSaved(FormatSettings()) {}
  ~FormatSettingsGuard() { FormatSettings() = FSaved; }
  FormatSettingsGuard(const FormatSettingsGuard&) = delete;
  FormatSettingsGuard& operator=(const FormatSettingsGuard&) = delete;

 private:
  TFormatSettings FSaved;
};

}  // namespace orrivane
