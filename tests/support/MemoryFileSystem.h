// A file system held in this process's memory, behind the same interface as
// the real one (platform/os/File.h), for tests and fuzz targets that open,
// damage and read a database many times a second: nothing reaches the disk.
//
// It gives the real one's answers (tests/platform/os/MemoryFileSystemTest.cpp
// runs both on one table of cases): positioned reads that come back short
// only at the end of a file, writes and growths that fill gaps with zeros,
// cuts, share modes (EBUSY), byte locks that belong to the handle that took
// them (EAGAIN on any held byte, this handle's included; ENOLCK for an unlock
// of a range not locked as such), a removal refused while any handle has the
// file open, renames that replace, links, and nameless temporary files.
// Flushes have nothing to make durable and succeed.
//
// Names are taken as given (no "." or ".." is resolved, no link followed);
// a name's folder is what precedes its last '/', "." when there is none.
// Folders are not made or removed: every folder exists and holds the files
// named in it. No file is read-only. A file may hold at most MaxFileSize
// bytes: a write or growth past that fails with ENOSPC, as on a full disk.
//
// Put and Bytes give a test a file's whole contents at once. Handles must go
// before the file system; any thread may call it (one lock guards it all);
// another process sees nothing of it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/File.h"

namespace orrivane::testing {

// Writes Count bytes at Offset into Image, growing it with zeros when they
// reach past its end.
inline void WriteIntoImage(std::vector<uint8_t>& Image, int64_t Offset, const void* Bytes, int64_t Count) {
  const size_t end = static_cast<size_t>(Offset + Count);
  if (Image.size() < end) Image.resize(end);
  if (Count > 0) std::memcpy(Image.data() + Offset, Bytes, static_cast<size_t>(Count));
}

class MemoryFileSystem : public FileSystem {
 public:
  static constexpr int64_t DefaultMaxFileSize = int64_t{1} << 30;

  explicit MemoryFileSystem(int64_t MaxFileSize = DefaultMaxFileSize) : FMaxFileSize(MaxFileSize) {}
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // Makes Name hold exactly Bytes (created, or its contents replaced: open
  // handles see the new bytes).
  void Put(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    std::lock_guard guard(FLock);
    std::shared_ptr<TNode>& node = FNames[Name];
    if (!node) node = NewNode();
    node->Bytes = Bytes;
  }
  // The whole contents of Name; empty when there is no such file.
  std::vector<uint8_t> Bytes(const std::string& Name) const {
    std::lock_guard guard(FLock);
    auto it = FNames.find(Name);
    return it == FNames.end() ? std::vector<uint8_t>() : it->second->Bytes;
  }

  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    std::unique_ptr<File> file;
    {
      std::lock_guard guard(FLock);
      auto it = FNames.find(Name);
      if (it == FNames.end() && Creation == FileCreation::OpenExisting) return ENOENT;
      if (it != FNames.end() && Creation == FileCreation::CreateNew) return EEXIST;
      if (it != FNames.end() && !ShareAllows(*it->second, Access, Share)) return EBUSY;
      std::shared_ptr<TNode> node = it == FNames.end() ? (FNames[Name] = NewNode()) : it->second;
      if (Creation == FileCreation::CreateAlways) node->Bytes.clear();
      file = std::make_unique<TMemoryFile>(*this, std::move(node), Access, Share);
    }
    Out = std::move(file);  // outside the lock: a handle Out held closes
    return 0;
  }

  bool Exists(const std::string& Name) override {
    std::lock_guard guard(FLock);
    if (Name.empty()) return false;
    if (FNames.count(Name)) return true;
    const std::string folder = Name.back() == '/' ? Name : Name + "/";
    auto next = FNames.lower_bound(folder);
    return next != FNames.end() && next->first.compare(0, folder.size(), folder) == 0;
  }
  int IsReadOnly(const std::string& Name, bool& ReadOnly) override {
    ReadOnly = false;
    return Exists(Name) ? 0 : ENOENT;
  }
  int ClearReadOnly(const std::string& Name) override { return Exists(Name) ? 0 : ENOENT; }
  int Identify(const std::string& Name, FileIdentity& Identity) override {
    std::lock_guard guard(FLock);
    auto it = FNames.find(Name);
    if (it == FNames.end()) return ENOENT;
    Identity = {0, it->second->Id};
    return 0;
  }

  int Delete(const std::string& Name) override {
    std::lock_guard guard(FLock);
    auto it = FNames.find(Name);
    if (it == FNames.end()) return ENOENT;
    if (!it->second->Handles.empty()) return EBUSY;
    FNames.erase(it);
    return 0;
  }
  int Rename(const std::string& From, const std::string& To) override {
    std::lock_guard guard(FLock);
    auto it = FNames.find(From);
    if (it == FNames.end()) return ENOENT;
    if (From == To) return 0;
    std::shared_ptr<TNode> node = std::move(it->second);
    FNames.erase(it);
    FNames[To] = std::move(node);
    return 0;
  }
  int Link(const std::string& From, const std::string& To) override {
    std::lock_guard guard(FLock);
    auto it = FNames.find(From);
    if (it == FNames.end()) return ENOENT;
    if (FNames.count(To)) return EEXIST;
    FNames[To] = it->second;
    return 0;
  }
  int FlushFolder(const std::string&) override { return 0; }
  int ListFolder(const std::string& Folder, std::vector<std::string>& Names) override {
    std::lock_guard guard(FLock);
    std::string folder = Folder;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    Names.clear();
    for (const auto& [name, node] : FNames) {
      const size_t slash = name.rfind('/');
      const std::string of = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
      if (of == folder) Names.push_back(slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return 0;
  }

  int OpenTemporary(std::unique_ptr<File>& Out) override {
    std::unique_ptr<File> file;
    {
      std::lock_guard guard(FLock);
      file = std::make_unique<TMemoryFile>(*this, NewNode(), FileAccess::ReadWrite, FileShareNone);
    }
    Out = std::move(file);
    return 0;
  }
  std::string TemporaryFolder() override { return "(memory)"; }

 private:
  class TMemoryFile;
  // One file, reached by any number of names (or none: a temporary file, or
  // one removed while open).
  struct TNode {
    uint64_t Id = 0;
    std::vector<uint8_t> Bytes;
    std::set<const TMemoryFile*> Handles;  // open on it
    struct TRange {
      int64_t Count;
      const TMemoryFile* Holder;
    };
    std::map<int64_t, TRange> Locks;  // by offset; ranges never overlap
  };

  class TMemoryFile : public File {
   public:
    TMemoryFile(MemoryFileSystem& Owner, std::shared_ptr<TNode> Node, FileAccess Access, FileShare Share)
        : FOwner(Owner), FNode(std::move(Node)), FWritable(Access == FileAccess::ReadWrite), FShare(Share) {
      FNode->Handles.insert(this);
    }
    ~TMemoryFile() override {
      if (FNode) Close();
    }

    bool Writable() const { return FWritable; }
    FileShare Share() const { return FShare; }

    int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
      std::lock_guard guard(FOwner.FLock);
      Done = 0;
      if (!FNode) return EBADF;
      if (Position < 0 || Count < 0) return EINVAL;
      const int64_t size = static_cast<int64_t>(FNode->Bytes.size());
      if (Position >= size) return 0;
      Done = std::min(Count, size - Position);
      std::memcpy(Buffer, FNode->Bytes.data() + Position, static_cast<size_t>(Done));
      return 0;
    }
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode || !FWritable) return EBADF;
      if (Position < 0 || Count < 0) return EINVAL;
      if (Count > FOwner.FMaxFileSize - std::min(Position, FOwner.FMaxFileSize)) return ENOSPC;
      WriteIntoImage(FNode->Bytes, Position, Buffer, Count);
      return 0;
    }
    int GetSize(int64_t& Size) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode) return EBADF;
      Size = static_cast<int64_t>(FNode->Bytes.size());
      return 0;
    }
    int SetSize(int64_t Size) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode || !FWritable) return EBADF;
      if (Size < 0) return EINVAL;
      if (Size > FOwner.FMaxFileSize) return ENOSPC;
      FNode->Bytes.resize(static_cast<size_t>(Size));
      return 0;
    }
    int Flush() override {
      std::lock_guard guard(FOwner.FLock);
      return FNode ? 0 : EBADF;
    }

    int Lock(int64_t Offset, int64_t Count) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode) return EBADF;
      if (!ValidRange(Offset, Count)) return EINVAL;
      if (Overlaps(Offset, Count)) return EAGAIN;
      FNode->Locks.emplace(Offset, TNode::TRange{Count, this});
      return 0;
    }
    int Unlock(int64_t Offset, int64_t Count) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode) return EBADF;
      auto it = FNode->Locks.find(Offset);
      if (it == FNode->Locks.end() || it->second.Count != Count || it->second.Holder != this) return ENOLCK;
      FNode->Locks.erase(it);
      return 0;
    }
    int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode) return EBADF;
      if (!ValidRange(Offset, Count)) return EINVAL;
      Locked = Overlaps(Offset, Count);
      return 0;
    }

    int Close() override {
      std::lock_guard guard(FOwner.FLock);
      if (!FNode) return EBADF;
      std::erase_if(FNode->Locks, [this](const auto& Entry) { return Entry.second.Holder == this; });
      FNode->Handles.erase(this);
      FNode.reset();
      return 0;
    }

   private:
    static bool ValidRange(int64_t Offset, int64_t Count) {
      return Offset >= 0 && Count > 0 && Count <= ReservedLockOffset - Offset;
    }
    // Whether a lock of any handle covers any of the bytes.
    bool Overlaps(int64_t Offset, int64_t Count) const {
      auto it = FNode->Locks.lower_bound(Offset + Count);
      if (it == FNode->Locks.begin()) return false;
      --it;
      return it->first + it->second.Count > Offset;
    }

    MemoryFileSystem& FOwner;
    std::shared_ptr<TNode> FNode;  // null once closed
    bool FWritable;
    FileShare FShare;
  };

  std::shared_ptr<TNode> NewNode() {
    auto node = std::make_shared<TNode>();
    node->Id = ++FLastId;
    return node;
  }

  // Whether a handle of Access and Share may open Node beside the handles
  // already open on it: every handle reads, so one that shares no reading
  // stands alone; writing needs every other handle to share it.
  static bool ShareAllows(const TNode& Node, FileAccess Access, FileShare Share) {
    const bool write = Access == FileAccess::ReadWrite;
    for (const TMemoryFile* other : Node.Handles) {
      if (!(Share & FileShareRead) || !(other->Share() & FileShareRead)) return false;
      if (write && !(other->Share() & FileShareWrite)) return false;
      if (other->Writable() && !(Share & FileShareWrite)) return false;
    }
    return true;
  }

  mutable std::mutex FLock;
  const int64_t FMaxFileSize;
  std::map<std::string, std::shared_ptr<TNode>> FNames;
  uint64_t FLastId = 0;
};

}  // namespace orrivane::testing
