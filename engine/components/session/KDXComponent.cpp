// Names, owners and notifications of the components.
#include "engine/components/session/KDXComponent.h"

#include <algorithm>

namespace orrivane {

TKDXComponent::TKDXComponent(TKDXComponent* Owner) : FOwner(Owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TKDXComponent::~TKDXComponent() {
  // Marked before siblings hear opRemove, so a receiver checking Destroying() on this component
  // already sees true.
  FDestroying = true;
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    NotifySiblings(opRemove);
  }
  // Children are not freed here (their creators hold them); they only lose their owner, so their
  // own destructors skip removal from this list.
  for (TKDXComponent* child : FComponents) child->FOwner = nullptr;
}

void TKDXComponent::Notification(TKDXComponent&, TKDXOperation) {}

void TKDXComponent::AnnounceToOwner() { NotifySiblings(opInsert); }

void TKDXComponent::NotifySiblings(TKDXOperation Operation) {
  if (!FOwner) return;
  // Iterates a copy, because a receiver's Notification may create or destroy components of the
  // same owner and so change the owner's list.
  std::vector<TKDXComponent*> others = FOwner->FComponents;
  for (TKDXComponent* other : others)
    if (other != this) other->Notification(*this, Operation);
}

}  // namespace orrivane
