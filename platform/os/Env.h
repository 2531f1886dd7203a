// TEnv: everything of the outside world that the database engine uses, in
// one object that is handed down from the database to every object below it.
//
//   Files()   named files, their byte locks, and nameless temporary files
//             (platform/os/File.h)
//   Time()    tick counts, sleeps, random numbers (lock polling, RAND) and
//             the calendar time of NOW (platform/os/Clock.h)
//   Memory()  how much physical memory is still available
//             (platform/os/MemoryStatus.h)
//   MappedReads()  whether database files may be read through a memory
//             mapping (File::DisableMappedReads otherwise). A mapped read is
//             as safe as a system call (a fault under it falls back to one)
//             and faster for pages read again; turning it off trades that
//             speed for one read path, e.g. on a file system whose mappings
//             misbehave. System() takes it from the process environment:
//             ORRIVANE_MAPPED_READS=0 turns it off, anything else or
//             nothing leaves it on.
//
// The engine makes no system call for these itself and never falls back to
// the operating system's parts: whoever creates a database object chooses the
// environment, and tests choose one that injects faults, loses unflushed
// writes or runs a fake clock. System() is the operating system's; it is the
// default only where a program starts (the components), never below.
//
// A TEnv is a small value of three borrowed references and a flag: copying
// it is cheap and every copy reaches the same parts. The parts must outlive
// every object that holds a copy.
#pragma once

#include <memory>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/File.h"
#include "platform/os/MemoryStatus.h"

namespace orrivane {

class TEnv {
 public:
  // Mapped reads on.
  TEnv(FileSystem& Files, Clock& Time, MemoryStatus& Memory) : FFiles(&Files), FTime(&Time), FMemory(&Memory) {}

  // The operating system's file system, clock and memory status; mapped
  // reads as ORRIVANE_MAPPED_READS says.
  static TEnv System() {
    return TEnv(PosixFileSystem(), SystemClock(), SystemMemoryStatus()).WithMappedReads(MappedReadsByEnvironment());
  }
  // What ORRIVANE_MAPPED_READS in the process environment says: false only
  // for "0".
  static bool MappedReadsByEnvironment();

  FileSystem& Files() const { return *FFiles; }
  Clock& Time() const { return *FTime; }
  MemoryStatus& Memory() const { return *FMemory; }
  bool MappedReads() const { return FMappedReads; }
  // Files().Open, the handle then kept off mappings when MappedReads is off:
  // how the engine opens the files it reads.
  int OpenFile(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
               std::unique_ptr<File>& Out) const;

  // This environment with one part replaced.
  TEnv WithFiles(FileSystem& Files) const {
    TEnv env = *this;
    env.FFiles = &Files;
    return env;
  }
  TEnv WithClock(Clock& Time) const {
    TEnv env = *this;
    env.FTime = &Time;
    return env;
  }
  TEnv WithMemory(MemoryStatus& Memory) const {
    TEnv env = *this;
    env.FMemory = &Memory;
    return env;
  }
  TEnv WithMappedReads(bool On) const {
    TEnv env = *this;
    env.FMappedReads = On;
    return env;
  }

 private:
  FileSystem* FFiles;     // not owned
  Clock* FTime;           // not owned
  MemoryStatus* FMemory;  // not owned
  bool FMappedReads = true;
};

}  // namespace orrivane
