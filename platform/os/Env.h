// TEnv: everything of the outside world that the database engine uses, in
// one object that is handed down from the database to every object below it.
//
//   Files()   named files, their byte locks, and nameless temporary files
//             (platform/os/File.h)
//   Time()    tick counts, sleeps, random numbers (lock polling, RAND) and
//             the calendar time of NOW (platform/os/Clock.h)
//   Memory()  how much physical memory is still available
//             (platform/os/MemoryStatus.h)
//
// The engine makes no system call for these itself and never falls back to
// the operating system's parts: whoever creates a database object chooses the
// environment, and tests choose one that injects faults, loses unflushed
// writes or runs a fake clock. System() is the operating system's; it is the
// default only where a program starts (the components), never below.
//
// A TEnv is a small value of three borrowed references: copying it is cheap
// and every copy reaches the same parts. The parts must outlive every object
// that holds a copy.
#pragma once

#include "platform/os/Clock.h"
#include "platform/os/File.h"
#include "platform/os/MemoryStatus.h"

namespace orrivane {

class TEnv {
 public:
  TEnv(FileSystem& Files, Clock& Time, MemoryStatus& Memory) : FFiles(&Files), FTime(&Time), FMemory(&Memory) {}

  // The operating system's file system, clock and memory status.
  static TEnv System() { return TEnv(PosixFileSystem(), SystemClock(), SystemMemoryStatus()); }

  FileSystem& Files() const { return *FFiles; }
  Clock& Time() const { return *FTime; }
  MemoryStatus& Memory() const { return *FMemory; }

  // This environment with one part replaced.
  TEnv WithFiles(FileSystem& Files) const { return TEnv(Files, *FTime, *FMemory); }
  TEnv WithClock(Clock& Time) const { return TEnv(*FFiles, Time, *FMemory); }
  TEnv WithMemory(MemoryStatus& Memory) const { return TEnv(*FFiles, *FTime, Memory); }

 private:
  FileSystem* FFiles;     // not owned
  Clock* FTime;           // not owned
  MemoryStatus* FMemory;  // not owned
};

}  // namespace orrivane
