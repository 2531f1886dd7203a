/*
 * Keeps a session's named objects in one list that it owns. Each entry is found by object id, or
 * by name when its id is -1. Adding an object replaces the earlier entry it matches.
 */
#include "engine/storage/cursor/KDXBaseSession.h"

#include <algorithm>
#include <cctype>

namespace orrivane {

namespace {

// Compares byte by byte with toupper, with no locale folding. Strings of different lengths never
// match. The cast to unsigned char keeps bytes above 127 valid input for toupper.
bool SameUpperCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::toupper(static_cast<unsigned char>(X)) == std::toupper(static_cast<unsigned char>(Y));
         });
}

}  // namespace

void TKDXBaseSession::AddNamedObject(std::unique_ptr<TKDXSessionNamedObject> Obj) {
  // An object with id -1 replaces the entry whose name matches, ignoring case. Any other object
  // replaces the entry with its id. The new object always goes to the end of the list, and Obj
  // must not be null.
  TKDXSessionNamedObject* earlier =
      Obj->ObjectID == -1 ? FindNamedObjectByName(Obj->Name) : FindNamedObjectByID(Obj->ObjectID);
  if (earlier) std::erase_if(NamedObjects, [earlier](const auto& O) { return O.get() == earlier; });
  NamedObjects.push_back(std::move(Obj));
}

TKDXSessionNamedObject* TKDXBaseSession::FindNamedObjectByName(const std::string& Name) {
  for (const auto& obj : NamedObjects)
    if (SameUpperCase(obj->Name, Name)) return obj.get();
  return nullptr;
}

TKDXSessionNamedObject* TKDXBaseSession::FindNamedObjectByID(int32_t ObjectID) {
  for (const auto& obj : NamedObjects)
    if (obj->ObjectID == ObjectID) return obj.get();
  return nullptr;
}

void TKDXBaseSession::DeleteNamedObject(int32_t ObjectID) {
  if (TKDXSessionNamedObject* found = FindNamedObjectByID(ObjectID))
    std::erase_if(NamedObjects, [found](const auto& O) { return O.get() == found; });
}

}  // namespace orrivane
