#pragma once
// The base of the framework's components.
#include <typeindex>

#include "platform/rtl/Classes.h"
#include "platform/rtl/FormFile.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

// Marker: every framework component.
class IVessa_Component : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{B5314A83-08E1-46E3-BE71-5BED31AA4027}");
  using Parent = IInterface;
};

// A component answers interface queries but counts no references: it lives until its owner or
// its creator frees it.
class TVessa_BaseNonVisualComponent : public Implements<TComponent, IVessa_Component> {
 public:
  using Implements::Implements;

  // Published, never stored: reads "About ...", and writing it changes nothing.
  String About() const;
  void SetAbout(const String& Value);
};

// Describes a framework component class for form files under its form name, its nearest described
// ancestor being this base, which publishes About: form text may carry it, and it is never written.
TPublishedClass& PublishComponentClass(std::type_index Class, String ClassName);

class IEventOrigin : public IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{76644294-1B4C-4450-AB5F-9512A69A35D7}");
  using Parent = IInterface;

  // The object named as sender in the implementer's progress events.
  virtual void SetEventSender(TObject* Sender) = 0;
};
