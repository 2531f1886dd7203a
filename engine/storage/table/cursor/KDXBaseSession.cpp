/*
 * Keeps a session's named objects in the order they were added and finds them by linear search, by
 * id or by name ignoring case.
 */
#include "engine/storage/table/cursor/KDXBaseSession.h"

#include <algorithm>

#include "platform/rtl/TextServices.h"

namespace orrivane {

void TKDXBaseSession::AddNamedObject(std::unique_ptr<TKDXSessionNamedObject> Obj) {
  // An object with id -1 replaces an earlier one of the same name, and any other object replaces
  // one of the same id. Only that first match is removed, and the new object goes at the end.
  TKDXSessionNamedObject* earlier =
      Obj->ObjectID() == -1 ? FindNamedObjectByName(Obj->Name()) : FindNamedObjectByID(Obj->ObjectID());
  if (earlier) std::erase_if(FNamedObjects, [earlier](const auto& O) { return O.get() == earlier; });
  FNamedObjects.push_back(std::move(Obj));
}

TKDXSessionNamedObject* TKDXBaseSession::FindNamedObjectByName(const std::string& Name) {
  for (const auto& obj : FNamedObjects)
    if (SameTextA(obj->Name(), Name)) return obj.get();
  return nullptr;
}

TKDXSessionNamedObject* TKDXBaseSession::FindNamedObjectByID(int32_t ObjectID) {
  for (const auto& obj : FNamedObjects)
    if (obj->ObjectID() == ObjectID) return obj.get();
  return nullptr;
}

void TKDXBaseSession::DeleteNamedObject(int32_t ObjectID) {
  if (TKDXSessionNamedObject* found = FindNamedObjectByID(ObjectID))
    std::erase_if(FNamedObjects, [found](const auto& O) { return O.get() == found; });
}

}  // namespace orrivane
