// TKDXSessionBound: a component that works in the session its SessionName
// names (the database and dataset components). A session that makes its own
// name passes it to every component of its owner that is bound so, the way
// it passes it to those added later.
#pragma once

#include <string>

namespace orrivane {

class TKDXSessionBound {
 public:
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& Value) = 0;

 protected:
  ~TKDXSessionBound() = default;
};

}  // namespace orrivane
