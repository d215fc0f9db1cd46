/*
 * Keeps the ownership tree and the free-notification links between components. An owner holds its
 * components in insertion order. Each component's FFreeNotifies lists the components linked to it,
 * and every link is kept on both sides. Inserts and removals run through Notification, which drops
 * the link to a removed component and passes the news down the owned tree. Destruction follows a
 * fixed order: linked components hear of it, owned components are freed last first, and only then
 * does the component leave its owner.
 */
#include "platform/rtl/Classes.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"

namespace {

void EraseFirst(std::vector<TComponent*>& list, TComponent* item) {
  const auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) {
    list.erase(found);
  }
}

bool Holds(const std::vector<TComponent*>& list, const TComponent* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void TPersistent::DefineProperties(TFiler*) {}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) {
    // A new component's name is still empty, and an empty name never clashes, so this insert
    // cannot raise.
    AOwner->InsertComponent(this);
  }
}

TComponent::~TComponent() {
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner != nullptr) {
    FOwner->RemoveComponent(this);
  }
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount()) {
    throw EListError(u"List index out of bounds (%d)", {Index});
  }
  return FComponents[static_cast<size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::u16string_view Name) const {
  if (Name.empty()) {
    return nullptr;
  }
  const auto found = std::find_if(FComponents.begin(), FComponents.end(), [&](const TComponent* c) {
    return SameTextAscii(c->FName, Name);
  });
  return found == FComponents.end() ? nullptr : *found;
}

void TComponent::SetName(const String& Value) {
  if (!Value.empty() && !IsValidIdent(Value)) {
    throw EComponentError(u"Component name \"%s\" is not a valid identifier", {Value});
  }
  if (FOwner != nullptr) {
    FOwner->CheckNameIsFree(this, Value);
  }
  // Checking against this component's own components too: with AComponent equal to this, any owned
  // component named Value raises.
  CheckNameIsFree(this, Value);
  FName = Value;
}

void TComponent::CheckNameIsFree(const TComponent* AComponent, std::u16string_view Name) const {
  // A reference in form text names the owner or one of its components: no two of them may share
  // a name.
  const bool ownName = AComponent != this && !Name.empty() && SameTextAscii(FName, Name);
  const TComponent* const holder = FindComponent(Name);
  // Renaming a component to its current name passes, since FindComponent then returns AComponent
  // itself.
  if (ownName || (holder != nullptr && holder != AComponent)) {
    throw EComponentError(u"A component named %s already exists", {String(Name)});
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  CheckNameIsFree(AComponent, AComponent->FName);
  if (AComponent->FOwner != nullptr) {
    AComponent->FOwner->RemoveComponent(AComponent);
  }
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  // Notification runs before the erase, so the leaving component still hears opRemove in the
  // owner's loop.
  Notification(AComponent, opRemove);
  EraseFirst(FComponents, AComponent);
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  // Removing before deleting leaves the child's FOwner null, so its destructor does not call back
  // into RemoveComponent.
  while (!FComponents.empty()) {
    TComponent* const instance = FComponents.back();
    RemoveComponent(instance);
    delete instance;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this ||
      (FOwner != nullptr && AComponent->FOwner == FOwner)) {
    return;
  }
  if (!Holds(FFreeNotifies, AComponent)) {
    FFreeNotifies.push_back(AComponent);
  }
  if (!Holds(AComponent->FFreeNotifies, this)) {
    AComponent->FFreeNotifies.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) {
    return;
  }
  Unlink(AComponent);
  AComponent->Unlink(this);
}

void TComponent::Loaded() {}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent != nullptr) {
    RemoveFreeNotification(AComponent);
  }
  // An owned component may leave the list while it hears the news.
  for (size_t i = FComponents.size(); i > 0; --i) {
    if (i <= FComponents.size()) {
      FComponents[i - 1]->Notification(AComponent, Operation);
    }
  }
}

void TComponent::RemoveFreeNotifications() {
  while (!FFreeNotifies.empty()) {
    TComponent* const linked = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // The link is popped before the call, so when the default Notification calls
    // RemoveFreeNotification back, this side's Unlink finds nothing and the loop still ends.
    linked->Notification(this, opRemove);
    linked->Unlink(this);
  }
}

void TComponent::Unlink(TComponent* AComponent) {
  EraseFirst(FFreeNotifies, AComponent);
}
