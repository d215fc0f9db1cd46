#pragma once
// The component model: persistent objects with extra streamed entries, and components that own
// other components, carry a name and a tag, and tell each other when one of them goes away.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader& Reader)>;
using TWriterProc = std::function<void(TWriter& Writer)>;

// What a form file reader or writer offers a persistent object for its extra entries.
class TFiler {
 public:
  virtual ~TFiler() = default;
  // An extra entry Name: the reader calls ReadData when it meets the entry; the writer calls
  // WriteData when HasData is true.
  virtual void DefineProperty(const String& Name, const TReaderProc& ReadData,
                              const TWriterProc& WriteData, bool HasData) = 0;
};

class TReader : public TFiler {
 public:
  virtual String ReadString() = 0;
};

class TWriter : public TFiler {
 public:
  virtual void WriteString(const String& Value) = 0;
};

// Answers interface queries without counting references, for the classes that derive from it.
class TPersistent : public TNonCountedObject {
 public:
  // Declares the object's extra form-file entries; none by default.
  virtual void DefineProperties(TFiler* Filer);
};

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  // Tells every component linked by free notification, then frees the owned components, then
  // leaves the owner. A class whose owned or linked components call back into it while they go
  // must run RemoveFreeNotifications and DestroyComponents in its own destructor, while it is
  // still whole.
  ~TComponent() override;

  const String& Name() const noexcept { return FName; }
  // A name is empty or an identifier (see IsValidIdent), and neither the owner nor any other of
  // its components, nor any component this one owns, has it in any ASCII letter case, for form
  // text finds components by name. Raises EComponentError for any other name and keeps the one it
  // had.
  void SetName(const String& Value);
  intptr_t Tag() const noexcept { return FTag; }
  void SetTag(intptr_t Value) noexcept { FTag = Value; }
  TComponent* Owner() const noexcept { return FOwner; }
  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const;
  // The owned component named Name, ASCII letter case ignored; nullptr when none (or Name is
  // empty).
  TComponent* FindComponent(std::u16string_view Name) const;
  bool IsDestroying() const noexcept { return FDestroying; }

  // Takes AComponent into this component's ownership and tells the owned components. Raises
  // EComponentError, and AComponent stays where it was, when this component or an owned one has
  // its name.
  void InsertComponent(TComponent* AComponent);
  // Tells the owned components, then lets AComponent go without freeing it.
  void RemoveComponent(TComponent* AComponent);
  // Frees the owned components, last first.
  void DestroyComponents();
  void Destroying() noexcept { FDestroying = true; }

  // Links the two components so that each is told (opRemove) when the other is destroyed.
  // Components with the same owner hear of each other through the owner and need no link.
  void FreeNotification(TComponent* AComponent);
  // Cancels the link in both directions.
  void RemoveFreeNotification(TComponent* AComponent);

  // Called after the component has been read from a form file.
  virtual void Loaded();

 protected:
  // AComponent was inserted into or is being removed from the owner, or a linked component is
  // being destroyed. By default drops the link to a removed component and passes the news on to
  // the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Tells every linked component that this one goes (opRemove) and cancels the links.
  void RemoveFreeNotifications();

 private:
  void Unlink(TComponent* AComponent);
  // Raises EComponentError when this component or an owned one, other than AComponent, is named
  // Name.
  void CheckNameIsFree(const TComponent* AComponent, std::u16string_view Name) const;

  TComponent* FOwner = nullptr;
  String FName;
  intptr_t FTag = 0;
  bool FDestroying = false;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};
