// TFileDescriptor: owns one open POSIX file descriptor and closes it once.
//
// Move-only; an empty owner holds -1. Whatever the descriptor refers to (a
// nameless temporary file in particular) goes away with the last close.
#pragma once

namespace orrivane {

class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  // Takes ownership of Fd (-1 for none).
  explicit TFileDescriptor(int Fd) : FFd(Fd) {}
  ~TFileDescriptor() { Reset(); }
  TFileDescriptor(TFileDescriptor&& Other) noexcept : FFd(Other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept {
    if (this != &Other) {
      Reset();
      FFd = Other.Release();
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes the descriptor now, if there is one.
  void Reset();
  // Gives up ownership without closing.
  int Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd = -1;
};

}  // namespace orrivane
