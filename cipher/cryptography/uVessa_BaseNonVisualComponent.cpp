/*
 * Publishes framework component classes for form files: the shared base is described once, on the
 * first call, and each class passed in is then described with that base as its ancestor. The
 * base's About property always reads a fixed text, ignores writes and is never stored.
 */
#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"

#include <typeinfo>
#include <utility>

String TVessa_BaseNonVisualComponent::About() const {
  return u"About ...";
}

void TVessa_BaseNonVisualComponent::SetAbout(const String&) {}

TPublishedClass& PublishComponentClass(std::type_index Class, String ClassName) {
  // Described with the first component class, so that no program has the one without the other.
  static const bool described = [] {
    PublishClass(typeid(TVessa_BaseNonVisualComponent), u"TVessa_BaseNonVisualComponent",
                 typeid(TComponent))
        .AddProperty({u"About",
                      [](TPersistent& p) {
                        return TFormValue::OfText(
                            static_cast<TVessa_BaseNonVisualComponent&>(p).About());
                      },
                      [](TPersistent& p, const TFormValue& v) {
                        static_cast<TVessa_BaseNonVisualComponent&>(p).SetAbout(TextOf(v));
                      },
                      NeverStored});
    return true;
  }();
  static_cast<void>(described);
  return PublishClass(Class, std::move(ClassName), typeid(TVessa_BaseNonVisualComponent));
}
