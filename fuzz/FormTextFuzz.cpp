// Form text from outside read into a registry and into a codec, each on a form beside a registry
// that references may name: either the platform's refusal (an exception of its family, not a
// failed consistency check), or a component whose form text reads into a fresh one without
// error and writes the same text again.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "cipher/cryptography/uVessa_Codec.h"
#include "cipher/cryptography/uVessa_CryptographicLibrary.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormFile.h"

namespace {

// A form named "Form1" holding a registry named "Lib1" and a component of class T to read into.
template <class T>
struct TFormWith {
  TFormWith() : Form(std::make_unique<TComponent>(nullptr)) {
    Form->SetName(u"Form1");
    (new TCryptographicLibrary(Form.get()))->SetName(u"Lib1");
    Target = new T(Form.get());
  }
  std::unique_ptr<TComponent> Form;
  T* Target;
};

template <class T>
void RoundTrip(const String& text) {
  String written;
  {
    TFormWith<T> first;
    try {
      ReadComponentText(text, *first.Target);
    } catch (const EAssertionFailed&) {
      std::abort();
    } catch (const Exception&) {
      return;
    }
    written = WriteComponentText(*first.Target);
  }
  TFormWith<T> second;
  ReadComponentText(written, *second.Target);
  if (WriteComponentText(*second.Target) != written) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const String text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  RoundTrip<TCryptographicLibrary>(text);
  RoundTrip<TCodec>(text);
  return 0;
}
