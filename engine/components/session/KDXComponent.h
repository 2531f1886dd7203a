// TKDXComponent: what the dataset components share with the components of
// a form: a name and an owner (a form, a data module, a session) whose
// components can find one another. The owner does not free what it owns
// here: whoever creates a component holds it (a session holds the database
// components it makes itself). Each side forgets the other when it goes.
//
// Notification: a component that announces itself (AnnounceToOwner, called
// at the end of the announcing class's constructor, so that the receivers
// see its full type) tells the owner's other components opInsert; one that
// goes tells them opRemove.
#pragma once

#include <string>
#include <vector>

namespace orrivane {

enum TKDXOperation : uint8_t { opInsert, opRemove };

class TKDXComponent {
 public:
  explicit TKDXComponent(TKDXComponent* Owner = nullptr);
  TKDXComponent(const TKDXComponent&) = delete;
  TKDXComponent& operator=(const TKDXComponent&) = delete;
  virtual ~TKDXComponent();

  TKDXComponent* Owner() const { return FOwner; }
  // The components this one owns, in order of creation.
  const std::vector<TKDXComponent*>& Components() const { return FComponents; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& Value) { FName = Value; }
  // Set while the component is being destroyed.
  bool Destroying() const { return FDestroying; }

 protected:
  virtual void Notification(TKDXComponent& Component, TKDXOperation Operation);
  void AnnounceToOwner();
  // The first line of a destructor that still calls virtual members.
  void BeginDestroy() { FDestroying = true; }

 private:
  void NotifySiblings(TKDXOperation Operation);

  TKDXComponent* FOwner;
  std::vector<TKDXComponent*> FComponents;  // not owned
  std::string FName;
  bool FDestroying = false;
};

}  // namespace orrivane
