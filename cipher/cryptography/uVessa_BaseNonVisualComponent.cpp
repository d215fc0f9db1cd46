#include "cipher/cryptography/uVessa_BaseNonVisualComponent.h"

String TVessa_BaseNonVisualComponent::About() const {
  return u"About ...";
}

void TVessa_BaseNonVisualComponent::SetAbout(const String&) {}
