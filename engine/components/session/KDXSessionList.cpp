// The process's session list.
#include "engine/components/session/KDXSessionList.h"

#include <algorithm>

#include "engine/components/session/KDXSession.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

// The default is set only while the list is empty, so once the default session is removed a later
// AddSession sets no new default until every session has gone. FListLock guards both the vector
// and FDefault.
void TKDXSessionList::AddSession(TKDXSession& Session) {
  std::lock_guard guard(FListLock);
  if (FSessions.empty()) FDefault = &Session;
  FSessions.push_back(&Session);
}

void TKDXSessionList::RemoveSession(TKDXSession& Session) {
  std::lock_guard guard(FListLock);
  // Erase-remove drops every entry equal to &Session; a session that is not listed leaves the list
  // unchanged.
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), &Session), FSessions.end());
  if (FDefault == &Session) FDefault = nullptr;
}

TKDXSession* TKDXSessionList::FindSession(std::string_view Name) const {
  std::lock_guard guard(FListLock);
  // An empty name returns FDefault, which is null after the default session has been removed.
  if (Name.empty()) return FDefault;
  for (TKDXSession* session : FSessions)
    if (SameName(session->SessionName(), Name)) return session;
  return nullptr;
}

TKDXSession& TKDXSessionList::GetSession(std::string_view Name) const {
  // FindSession takes and releases the list lock itself, so the exception is built outside it.
  TKDXSession* session = FindSession(Name);
  if (!session) throw EKDXException::CreateFmt(20002, "Invalid session name '%s'", {Name});
  return *session;
}

int32_t TKDXSessionList::Count() const {
  std::lock_guard guard(FListLock);
  return static_cast<int32_t>(FSessions.size());
}

int32_t TKDXSessionList::TakeAutoNumber() {
  // The first false slot wins: with slots {true, false, true} the result is 1; with every slot
  // taken a new one is appended and its number is the old size.
  auto free = std::find(FAutoNumbers.begin(), FAutoNumbers.end(), false);
  int32_t number = static_cast<int32_t>(free - FAutoNumbers.begin());
  if (free == FAutoNumbers.end())
    FAutoNumbers.push_back(true);
  else
    *free = true;
  return number;
}

void TKDXSessionList::ReleaseAutoNumber(int32_t Number) {
  // Negative or unknown numbers are ignored; the vector never shrinks, so a released number is
  // reused by the next TakeAutoNumber.
  if (Number >= 0 && static_cast<size_t>(Number) < FAutoNumbers.size()) FAutoNumbers[static_cast<size_t>(Number)] = false;
}

}  // namespace orrivane
