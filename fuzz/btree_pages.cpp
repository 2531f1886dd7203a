// Fuzz target: B-tree pages as a damaged file could hold them. The input is
// cut into page data areas of a small page; page 1 is the root. Walking,
// seeking, checking, inserting and deleting must end in an engine error or a
// result, never a crash, a read outside a page or an endless loop.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/storage/btree/KDXBTree.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/MemoryPageStore.h"
#include "fuzz/SanitizerOptions.h"

namespace {

using namespace orrivane;

constexpr uint16_t PageSize = 40 + 18 + 6 * 6;
constexpr int32_t Session = 1;
constexpr TKDXBTreePathCodes Codes{20069, 20070, 20069, 20071};

// Steps along the leaves, at most Limit of them (a damaged chain may loop).
void Walk(TKDXBTree& Tree, bool Forward) {
  TKDXKeyPath path;
  bool ok = Forward ? Tree.First(Session, path) : Tree.Last(Session, path);
  for (int steps = 0; ok && steps < 256; ++steps) {
    uint8_t key[4], ref[2];
    Tree.ReadEntry(Session, path, key, ref);
    ok = Forward ? Tree.NextPath(Session, path, Codes) : Tree.PriorPath(Session, path, Codes);
  }
}

template <typename TCall>
void Try(TCall Call) {
  try {
    Call();
  } catch (const EKDXException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static bool started = [] {
    InitializeFoundation();
    return true;
  }();
  (void)started;
  if (Size < 4) return 0;
  int32_t probe = GetInt32(Data);
  Data += 4;
  Size -= 4;
  testing::MemoryPageStore store(PageSize);
  const size_t dataSize = PageSize - DiskPageHeaderSize;
  int32_t no = 1;
  for (size_t at = 0; at < Size && no < 64; at += dataSize, ++no) {
    std::vector<uint8_t> page(PageSize, 0);
    PutUInt16(page.data() + 8, ptTableIndex);
    std::memcpy(page.data() + DiskPageHeaderSize, Data + at, std::min(dataSize, Size - at));
    store.Stored[no] = page;
  }
  store.NextNo = no;
  TKDXPageKeyRef keyRef;
  TKDXBTree tree(store, keyRef);
  tree.SetRootPageNo(1);
  uint8_t key[4], ref[2] = {1, 0};
  PutInt32(key, probe);
  Try([&] { Walk(tree, true); });
  Try([&] { Walk(tree, false); });
  Try([&] { tree.CheckIntegrity(Session); });
  for (uint8_t mode = 0; mode <= 5; ++mode)
    for (bool forward : {true, false})
      Try([&] {
        TKDXKeyPath path;
        if (tree.Seek(Session, forward, key, mode, path)) tree.ReadEntry(Session, path, key, nullptr);
      });
  Try([&] {
    TKDXKeyPath path;
    tree.FindEntry(Session, key, ref, path);
  });
  Try([&] { tree.Insert(Session, key, ref); });
  Try([&] { tree.Delete(Session, key, ref); });
  store.RollbackSession(Session);
  return 0;
}
