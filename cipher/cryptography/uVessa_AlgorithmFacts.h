#pragma once
// Algorithms whose answers about themselves are constants, and the failure of an operation that
// the system never runs.
#include <string_view>

#include "cipher/cryptography/uVessa_StreamCipher.h"
#include "platform/rtl/Strings.h"

// What an algorithm states about itself, with the name of its class for error messages.
struct TAlgorithmFacts {
  const char16_t* ClassName;
  const char16_t* DisplayName;
  const char16_t* ProgId;
  TAlgorithmicFeatureSet Features;
  const char16_t* DefinitionURL;
  const char16_t* WikipediaReference;
};

// Raises an Exception "<ClassName>.<Operation> - Not implemented.".
[[noreturn]] void RaiseNotImplemented(std::u16string_view ClassName, std::u16string_view Operation);

// Answers ICryptoGraphicAlgorithm from constant facts. Base implements an interface that derives
// from ICryptoGraphicAlgorithm.
template <class Base>
class TFactsAlgorithm : public Base {
 public:
  String DisplayName() override { return FFacts.DisplayName; }
  String ProgId() override { return FFacts.ProgId; }
  TAlgorithmicFeatureSet Features() override { return FFacts.Features; }
  String DefinitionURL() override { return FFacts.DefinitionURL; }
  String WikipediaReference() override { return FFacts.WikipediaReference; }

 protected:
  explicit TFactsAlgorithm(const TAlgorithmFacts& Facts) : FFacts(Facts) {}

  [[noreturn]] void NotImplemented(std::u16string_view Operation) const {
    RaiseNotImplemented(FFacts.ClassName, Operation);
  }

 private:
  const TAlgorithmFacts& FFacts;
};
