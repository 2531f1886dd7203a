// A file system for tests that passes every call through to the real one.
// Test file systems that inject faults or run hooks derive from it and
// override only the calls they change; a handle they wrap derives from
// ForwardingFile the same way.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/File.h"

namespace orrivane::testing {

// Passes every call to the handle it owns.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> Inner) : FInner(std::move(Inner)) {}

  int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
    return FInner->ReadAt(Buffer, Position, Count, Done);
  }
  int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
    return FInner->WriteAt(Buffer, Position, Count);
  }
  int GetSize(int64_t& Size) override { return FInner->GetSize(Size); }
  int SetSize(int64_t Size) override { return FInner->SetSize(Size); }
  int Flush() override { return FInner->Flush(); }
  int Lock(int64_t Offset, int64_t Count) override { return FInner->Lock(Offset, Count); }
  int Unlock(int64_t Offset, int64_t Count) override { return FInner->Unlock(Offset, Count); }
  int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
    return FInner->IsLocked(Offset, Count, Locked);
  }
  void DisableMappedReads() override { FInner->DisableMappedReads(); }
  int Close() override { return FInner->Close(); }

 private:
  std::unique_ptr<File> FInner;  // the real handle
};

// Passes every call to PosixFileSystem(); each handle it opens, temporary
// files included, is handed to Wrap, so a derived file system can put its own
// handle around it.
class ForwardingFileSystem : public FileSystem {
 public:
  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    std::unique_ptr<File> inner;
    if (int e = PosixFileSystem().Open(Name, Access, Share, Creation, inner)) return e;
    Out = Wrap(std::move(inner));
    return 0;
  }
  bool Exists(const std::string& Name) override { return PosixFileSystem().Exists(Name); }
  int IsReadOnly(const std::string& Name, bool& ReadOnly) override {
    return PosixFileSystem().IsReadOnly(Name, ReadOnly);
  }
  int ClearReadOnly(const std::string& Name) override { return PosixFileSystem().ClearReadOnly(Name); }
  int Identify(const std::string& Name, FileIdentity& Identity) override {
    return PosixFileSystem().Identify(Name, Identity);
  }
  int Delete(const std::string& Name) override { return PosixFileSystem().Delete(Name); }
  int Rename(const std::string& From, const std::string& To) override { return PosixFileSystem().Rename(From, To); }
  int Link(const std::string& From, const std::string& To) override { return PosixFileSystem().Link(From, To); }
  int FlushFolder(const std::string& Name) override { return PosixFileSystem().FlushFolder(Name); }
  int ListFolder(const std::string& Folder, std::vector<std::string>& Names) override {
    return PosixFileSystem().ListFolder(Folder, Names);
  }
  int OpenTemporary(std::unique_ptr<File>& Out) override {
    std::unique_ptr<File> inner;
    if (int e = PosixFileSystem().OpenTemporary(inner)) return e;
    Out = Wrap(std::move(inner));
    return 0;
  }
  std::string TemporaryFolder() override { return PosixFileSystem().TemporaryFolder(); }

 protected:
  // The handle Open returns for a real handle just opened; by default the
  // real handle itself.
  virtual std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) { return Inner; }
};

}  // namespace orrivane::testing
