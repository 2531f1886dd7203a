/*
 * Gives each definition a name and ObjectID and keeps one kind of them in an owning, ordered
 * collection. Items are reached by position with range checks, or by a linear search on name or
 * ID. Copies come from InternalAddCreated plus Assign, and the stream form is a count followed by
 * the stored items. A flag records that the names were found distinct; adding an item or handing
 * one out writable clears it.
 */
#include "engine/storage/meta/KDXMetaObjectDef.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/meta/KDXMetaStream.h"
#include "platform/rtl/NameSet.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

void TKDXMetaObjectDef::Assign(const TKDXMetaObjectDef& Source) {
  FName = Source.FName;
  FObjectID = Source.FObjectID;
}

void TKDXMetaObjectDef::LoadFromStream(TStream& Stream) {
  // Reads in the order SaveToStream writes: the short-string name, then the Int32 ObjectID.
  FName = ReadShortString(Stream, 10166, 10167);
  FObjectID = ReadMetaInt32(Stream, 10169);
}

void TKDXMetaObjectDef::SaveToStream(TStream& Stream) const {
  WriteShortString(Stream, FName, 10164, 10165);
  WriteMetaInt32(Stream, FObjectID, 10168);
}

void CheckItemIndex(int32_t Index, int32_t Count) {
  if (Index < 0 || Index >= Count)
    RaiseInvalidItemNumber(Index, Count);
}

int32_t TKDXMetaObjectDefs::IndexOfName(std::string_view Name) const {
  // The first match wins, so with duplicate names later items are not found by name.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameTextA(FItems[i]->Name(), Name)) return static_cast<int32_t>(i);
  return -1;
}

const TKDXMetaObjectDef* TKDXMetaObjectDefs::FindByName(std::string_view Name) const {
  int32_t i = IndexOfName(Name);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

int32_t TKDXMetaObjectDefs::IndexOfID(int32_t ObjectID) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->ObjectID() == ObjectID) return static_cast<int32_t>(i);
  return -1;
}

const TKDXMetaObjectDef* TKDXMetaObjectDefs::FindByID(int32_t ObjectID) const {
  int32_t i = IndexOfID(ObjectID);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

void TKDXMetaObjectDefs::Delete(int32_t Index) {
  CheckItemIndex(Index, GetCount());
  // No name can repeat after a removal, so the distinct-names flag stays as it was.
  FItems.erase(FItems.begin() + Index);
}

void TKDXMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
  CheckItemIndex(CurIndex, GetCount());
  CheckItemIndex(NewIndex, GetCount());
  // Items A B C D with Move(0, 2): erasing A gives B C D, inserting at 2 gives B C A D.
  std::unique_ptr<TKDXMetaObjectDef> item = std::move(FItems[static_cast<size_t>(CurIndex)]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(item));
}

TKDXMetaObjectDef* TKDXMetaObjectDefs::InternalAddCreated() {
  // Only a collection with an item class can create items, so copying and loading through this
  // base raise 30339.
  throw EKDXException::CreateFmt(30339, "The method '%s' not overrided in class '%s'",
                                 {"InternalAddCreated", FClassName});
}

int32_t TKDXMetaObjectDefs::AddItem(std::unique_ptr<TKDXMetaObjectDef> Item) {
  ForgetNamesChecked();
  FItems.push_back(std::move(Item));
  return GetCount() - 1;
}

void TKDXMetaObjectDefs::Insert(int32_t Index, std::unique_ptr<TKDXMetaObjectDef> Item) {
  CheckItemIndex(Index, GetCount() + 1);  // inserting at the end appends
  ForgetNamesChecked();
  FItems.insert(FItems.begin() + Index, std::move(Item));
}

void TKDXMetaObjectDefs::SetItem(int32_t Index, std::unique_ptr<TKDXMetaObjectDef> Item) {
  CheckItemIndex(Index, GetCount());
  ForgetNamesChecked();
  FItems[static_cast<size_t>(Index)] = std::move(Item);
}

void TKDXMetaObjectDefs::AssignItems(const TKDXMetaObjectDefs& Source) {
  if (&Source == this) return;
  // A source already known distinct is copied without a second check.
  if (Source.FNamesChecked.load(std::memory_order_relaxed)) {
    AssignDistinctItems(Source);
    // Set after the copy because each InternalAddCreated call clears the flag through AddItem.
    FNamesChecked.store(true, std::memory_order_relaxed);
    return;
  }
  Clear();
  FItems.reserve(Source.FItems.size());
  // A repeated name in Source throws midway, leaving this collection holding the items copied
  // before it.
  Source.WalkCheckingNames([this](const TKDXMetaObjectDef& Item) { InternalAddCreated()->Assign(Item); });
  FNamesChecked.store(true, std::memory_order_relaxed);
}

void TKDXMetaObjectDefs::CheckNamesDistinct() const {
  // Walks with a no-op so only the name check runs.
  if (!FNamesChecked.load(std::memory_order_relaxed)) WalkCheckingNames([](const TKDXMetaObjectDef&) {});
}

void TKDXMetaObjectDefs::WalkCheckingNames(const std::function<void(const TKDXMetaObjectDef&)>& Each) const {
  // The set compares names by key before text and keeps a wide list's
  // check linear.
  TNameSet names;
  for (const auto& item : FItems) {
    // The message speaks of fields whatever the collection: callers know it.
    if (!names.Insert(item->Name()))
      throw EKDXException::CreateFmt(10424, "Duplicate field name %s", {item->Name()});
    Each(*item);
  }
  // Reached only when no name repeated.
  FNamesChecked.store(true, std::memory_order_relaxed);
}

void TKDXMetaObjectDefs::AssignDistinctItems(const TKDXMetaObjectDefs& Source) {
  if (&Source == this) return;
  Clear();
  FItems.reserve(Source.FItems.size());
  for (const auto& item : Source.FItems) InternalAddCreated()->Assign(*item);
}

void TKDXMetaObjectDefs::LoadFromStream(TStream& Stream) {
  Clear();
  int32_t count = ReadMetaCount(Stream, 10159);
  for (int32_t i = 0; i < count; ++i) LoadItem(Stream);
}

void TKDXMetaObjectDefs::SaveToStream(TStream& Stream) const {
  // The count is written first, so stored items are counted before any is written; a collection of
  // three indexes, one temporary, writes 2.
  int32_t count = 0;
  for (const auto& item : FItems)
    if (IsStored(*item)) ++count;
  WriteMetaInt32(Stream, count, 10158);
  for (const auto& item : FItems)
    if (IsStored(*item)) SaveItem(Stream, *item);
}

void TKDXMetaObjectDefs::LoadItem(TStream& Stream) { InternalAddCreated()->LoadFromStream(Stream); }

void TKDXMetaObjectDefs::SaveItem(TStream& Stream, const TKDXMetaObjectDef& Item) const { Item.SaveToStream(Stream); }

}  // namespace orrivane
