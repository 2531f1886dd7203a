// TKDXMetaObjectDef and TKDXMetaObjectDefs: the named, identified objects a
// table's structure is made of (fields, indexes, constraints) and the owning,
// ordered collection that holds one kind of them.
//
// Names are compared case-insensitively after locale-independent upper-casing
// and hold at most 255 bytes of UTF-8 (a short string in the stream).
//
// Stream form of the object header, first in every definition:
//   0      UInt8  name length L
//   1      L      name bytes
//   1 + L  Int32  ObjectID
// Stream form of a collection: Int32 item count, then the items as the
// collection's kind writes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Stream.h"

namespace orrivane {

// Raises 10413 "Invalid item number - ItemNo = %d, ItemCount = %d" unless
// 0 <= Index < Count: every positional access of the definitions checks.
void CheckItemIndex(int32_t Index, int32_t Count);

class TKDXMetaObjectDef {
 public:
  static constexpr int32_t NoObjectID = -1;

  TKDXMetaObjectDef() = default;
  TKDXMetaObjectDef(const TKDXMetaObjectDef&) = delete;
  TKDXMetaObjectDef& operator=(const TKDXMetaObjectDef&) = delete;
  virtual ~TKDXMetaObjectDef() = default;

  // Copies every stored setting of Source, which must be of this object's
  // own class (collections only pair items of one class).
  virtual void Assign(const TKDXMetaObjectDef& Source);
  // Read and write the whole definition; a failed load leaves the object
  // partly read.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream) const;

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) { FName = std::move(Value); }
  // Given by the database; NoObjectID until then.
  int32_t ObjectID() const { return FObjectID; }
  void SetObjectID(int32_t Value) { FObjectID = Value; }

 private:
  std::string FName;
  int32_t FObjectID = NoObjectID;
};

class TKDXMetaObjectDefs {
 public:
  TKDXMetaObjectDefs(const TKDXMetaObjectDefs&) = delete;
  TKDXMetaObjectDefs& operator=(const TKDXMetaObjectDefs&) = delete;
  virtual ~TKDXMetaObjectDefs() = default;

  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0 .. count - 1 raises 10413. Inline: every field access
  // of a record goes through here. A const collection hands out its items
  // read-only.
  const TKDXMetaObjectDef* GetItem(int32_t Index) const {
    if (static_cast<size_t>(Index) >= FItems.size()) CheckItemIndex(Index, GetCount());
    return FItems[static_cast<size_t>(Index)].get();
  }
  // A writable item may be renamed: the names are no longer known distinct.
  TKDXMetaObjectDef* GetItem(int32_t Index) {
    ForgetNamesChecked();
    return const_cast<TKDXMetaObjectDef*>(std::as_const(*this).GetItem(Index));
  }
  // First item whose upper-cased name equals Name upper-cased; -1 / nullptr.
  int32_t IndexOfName(std::string_view Name) const;
  const TKDXMetaObjectDef* FindByName(std::string_view Name) const;
  TKDXMetaObjectDef* FindByName(std::string_view Name) {
    ForgetNamesChecked();
    return const_cast<TKDXMetaObjectDef*>(std::as_const(*this).FindByName(Name));
  }
  // First item with that ObjectID; -1 / nullptr.
  int32_t IndexOfID(int32_t ObjectID) const;
  const TKDXMetaObjectDef* FindByID(int32_t ObjectID) const;
  TKDXMetaObjectDef* FindByID(int32_t ObjectID) {
    ForgetNamesChecked();
    return const_cast<TKDXMetaObjectDef*>(std::as_const(*this).FindByID(ObjectID));
  }

  // Frees and removes the item at Index.
  void Delete(int32_t Index);
  // Moves the item at CurIndex so that it ends up at NewIndex.
  void Move(int32_t CurIndex, int32_t NewIndex);
  void Clear() { FItems.clear(); }

  // Creates an item of the collection's own class, appends it and returns
  // it. A collection without one item class raises 30339.
  virtual TKDXMetaObjectDef* InternalAddCreated();

  // Raises 10424 "Duplicate field name %s" for the first name found twice.
  // A successful check is remembered while the collection stays unchanged
  // (see AssignItems).
  void CheckNamesDistinct() const;

  // Clears, then reads the count and the items. A failed load leaves the
  // collection partly filled; callers discard it.
  void LoadFromStream(TStream& Stream);
  // Writes the count of the items that are stored, then those items.
  void SaveToStream(TStream& Stream) const;

 protected:
  // ClassName names the collection in 30339.
  explicit TKDXMetaObjectDefs(std::string_view ClassName) : FClassName(ClassName) {}

  int32_t AddItem(std::unique_ptr<TKDXMetaObjectDef> Item);
  void Insert(int32_t Index, std::unique_ptr<TKDXMetaObjectDef> Item);
  // Frees the item it replaces.
  void SetItem(int32_t Index, std::unique_ptr<TKDXMetaObjectDef> Item);
  // Clear, then a copy of each of Source's items made by InternalAddCreated
  // and Assign; a name already present raises 10424. The names are checked
  // once while Source stays unchanged: a successful check is remembered on
  // both collections, so a table's definitions copied at every cursor open
  // are checked at the first open only.
  void AssignItems(const TKDXMetaObjectDefs& Source);
  // The same copy without the name checks, for a Source whose names are
  // known distinct (one AssignItems filled): a second check could not fail.
  void AssignDistinctItems(const TKDXMetaObjectDefs& Source);

  // One item of the stream: by default a new item from InternalAddCreated
  // reading itself, and an item writing itself.
  virtual void LoadItem(TStream& Stream);
  virtual void SaveItem(TStream& Stream, const TKDXMetaObjectDef& Item) const;
  // Whether an item is part of the stored form (all are, by default).
  virtual bool IsStored(const TKDXMetaObjectDef&) const { return true; }

 private:
  void ForgetNamesChecked() { FNamesChecked.store(false, std::memory_order_relaxed); }
  // Each item in order, once its name is known not to repeat an earlier
  // one's (10424 at the first repeat); the names are then remembered as
  // checked.
  void WalkCheckingNames(const std::function<void(const TKDXMetaObjectDef&)>& Each) const;

  std::string_view FClassName;
  std::vector<std::unique_ptr<TKDXMetaObjectDef>> FItems;  // owned, in order
  // True once AssignItems found the names distinct, until an item is added
  // or handed out writable. Set on a const source too (a remembered fact
  // about its contents, not a change of them); sessions may copy one
  // table's definitions at the same time.
  mutable std::atomic<bool> FNamesChecked{false};
};

// A collection whose items are all of the one class TItem: it creates them
// itself and takes only them.
template <typename TItem>
class TKDXTypedMetaObjectDefs : public TKDXMetaObjectDefs {
 public:
  TItem* InternalAddCreated() override {
    auto item = std::make_unique<TItem>();
    TItem* raw = item.get();
    TKDXMetaObjectDefs::AddItem(std::move(item));
    return raw;
  }
  // Direct insertion: the only way to hold two items of one name.
  int32_t AddItem(std::unique_ptr<TItem> Item) { return TKDXMetaObjectDefs::AddItem(std::move(Item)); }
  void Insert(int32_t Index, std::unique_ptr<TItem> Item) { TKDXMetaObjectDefs::Insert(Index, std::move(Item)); }
  // Frees the item it replaces.
  void SetItem(int32_t Index, std::unique_ptr<TItem> Item) { TKDXMetaObjectDefs::SetItem(Index, std::move(Item)); }

 protected:
  using TKDXMetaObjectDefs::TKDXMetaObjectDefs;

  // A const collection hands out its items read-only.
  const TItem* Get(int32_t Index) const { return static_cast<const TItem*>(GetItem(Index)); }
  TItem* Get(int32_t Index) { return static_cast<TItem*>(GetItem(Index)); }
  const TItem* Find(std::string_view Name) const { return static_cast<const TItem*>(FindByName(Name)); }
  TItem* Find(std::string_view Name) { return static_cast<TItem*>(FindByName(Name)); }
};

}  // namespace orrivane
