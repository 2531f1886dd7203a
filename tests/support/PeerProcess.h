// A second process for tests of what processes see of each other (locks,
// share modes). The child is forked at construction and then answers
// requests one at a time: the parent sends an operation code and an
// argument through a pipe and blocks until the child's one-byte answer comes
// back through another, so the two never need sleeps to stay in step.
//
// The handler runs in the child, on the child's copy of the parent's memory;
// whatever it opens belongs to the child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace orrivane::testing {

class PeerProcess {
 public:
  using Handler = std::function<char(char Op, int64_t Arg)>;

  explicit PeerProcess(Handler Handle) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) std::abort();
    FPid = fork();
    if (FPid < 0) std::abort();
    if (FPid == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(toChild[0], toParent[1], Handle);
    }
    close(toChild[0]);
    close(toParent[1]);
    FRequests = toChild[1];
    FAnswers = toParent[0];
  }

  ~PeerProcess() { Finish(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Sends one request and waits for its answer; '!' when the child is gone.
  char Ask(char Op, int64_t Arg = 0) { return Send(Op, Arg) ? Receive() : '!'; }
  // The two halves of Ask, for a request that runs while the parent does
  // something else: false when the child is gone.
  bool Send(char Op, int64_t Arg = 0) {
    char request[1 + sizeof(int64_t)];
    request[0] = Op;
    __builtin_memcpy(request + 1, &Arg, sizeof Arg);
    return write(FRequests, request, sizeof request) == static_cast<ssize_t>(sizeof request);
  }
  // The answer to the request sent last; '!' when the child is gone.
  char Receive() {
    char answer;
    return read(FAnswers, &answer, 1) == 1 ? answer : '!';
  }

  // Ends the child (it exits when its request pipe closes); its exit status.
  int Finish() {
    if (FPid <= 0) return FStatus;
    close(FRequests);
    close(FAnswers);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = 0;
    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return FStatus;
  }

 private:
  [[noreturn]] static void Serve(int Requests, int Answers, const Handler& Handle) {
    char request[1 + sizeof(int64_t)];
    while (read(Requests, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
      int64_t arg;
      __builtin_memcpy(&arg, request + 1, sizeof arg);
      char answer = 'E';  // an exception must never unwind into the parent's code
      try {
        answer = Handle(request[0], arg);
      } catch (...) {
      }
      if (write(Answers, &answer, 1) != 1) break;
    }
    // No destructors, no test framework teardown: the parent owns those.
    _exit(0);
  }

  pid_t FPid = 0;
  int FRequests = -1;
  int FAnswers = -1;
  int FStatus = 0;
};

}  // namespace orrivane::testing
