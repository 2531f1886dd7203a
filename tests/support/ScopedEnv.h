// Sets one environment variable for the life of a test scope and puts back
// what was there before (or removes it), even when an assertion leaves the
// test early.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace orrivane::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string Name, const std::string& Value) : FName(std::move(Name)) {
    if (const char* old = getenv(FName.c_str())) FOld = old;
    setenv(FName.c_str(), Value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;  // the value before, if it was set
};

}  // namespace orrivane::testing
