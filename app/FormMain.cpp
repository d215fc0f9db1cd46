#include "app/FormMain.h"

#include <exception>
#include <memory>

#include "InstallKey.h"
#include "app/Utilities.h"
#include "cipher/Crypto.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Memory.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/StreamReader.h"
#include "platform/vcl/Fonts.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int kDesignPPI = 96;
// The height of the form's font and of the agreement box's own font at the design resolution.
constexpr int kFontHeight = -11;

}  // namespace

TForm2::TForm2() {
  setupUi(this);
  setObjectName(QStringLiteral("Form2"));
  setFont(FontOfHeight(TahomaFamily(), kFontHeight, kDesignPPI, *this));
  memoLicense->SetFontHeight(kFontHeight, kDesignPPI);
  SetDialogBorder();

  const auto banner = FindResource(u"BANNER");
  if (!banner) {
    throw EResNotFound(u"Resource %s not found", {String(u"BANNER")});
  }
  SVG2Image1->LoadCompressed(*banner);

  OnCreate = [this] { FormCreate(); };
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  OnDpiChanged = [this](TWMDpi& message) { DpiChangedHandler(message); };
  connect(rbAccept, &QRadioButton::clicked, this,
          [this] { HandleEvent([this] { rbAcceptClick(); }); });
  connect(rbReject, &QRadioButton::clicked, this,
          [this] { HandleEvent([this] { rbAcceptClick(); }); });
  connect(btnNext, &QPushButton::clicked, this,
          [this] { HandleEvent([this] { btnNextClick(); }); });
  connect(btnInstall, &QPushButton::clicked, this,
          [this] { HandleEvent([this] { btnInstallClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this,
          [this] { HandleEvent([this] { btnCancelClick(); }); });
  memoLicense->OnMouseWheelDown = [this](bool& handled) {
    HandleEvent([&] { memoLicenseMouseWheelDown(handled); });
  };
  memoLicense->OnMouseWheelUp = [this](bool& handled) {
    HandleEvent([&] { memoLicenseMouseWheelUp(handled); });
  };
  DoCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {
  // Fixed before the agreement loads, so that an agreement that fails to load never leaves an
  // installation writing relative to the current folder.
  FInstallFolder = IncludeTrailingPathDelimiter(GetIconSetsFolder());
  TResourceStream stream(u"LICENSE");
  memoLicense->LoadFromStream(stream);
}

void TForm2::FormCloseQuery(bool& CanClose) {
  CanClose = !FStarted;
}

void TForm2::rbAcceptClick() {
  btnNext->setEnabled(rbAccept->isChecked());
}

void TForm2::btnNextClick() {
  pnlLicense->hide();
  btnNext->hide();
  btnInstall->setEnabled(true);
  btnInstall->show();
  btnInstall->setFocus();
}

void TForm2::btnCancelClick() {
  if (FStarted) {
    FCanceled = true;
    return;
  }
  Close();
}

void TForm2::memoLicenseMouseWheelDown(bool&) {
  memoLicense->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
}

void TForm2::memoLicenseMouseWheelUp(bool&) {
  memoLicense->Perform(WM_VSCROLL, SB_LINEUP, 0);
}

void TForm2::DpiChangedHandler(TWMDpi& Message) {
  // Qt has already rescaled the form and its controls; the agreement box keeps a font of its own.
  const int dpi = Message.XDpi;
  memoLicense->SetFontHeight(ScaleValue(kFontHeight, kDesignPPI, dpi), dpi);
  Message.Result = 0;
}

bool TForm2::WriteTextFile(const String& FileName, const String& Content) {
  try {
    ForceFileDirectory(FileName);
    WriteAllText(FileName, Content);
    return true;
  } catch (...) {
    return false;
  }
}

void TForm2::SaveResourceToFile(const String& ResName, const String& FileName) {
  TResourceStream stream(ResName);
  stream.SaveToFile(FileName);
}

String TForm2::BuildPassword() {
  String password;
  // Room for all of it at once: a buffer outgrown on the way would be freed holding part of it.
  password.reserve(std::size(kInstallKeyTable));
  for (const uint8_t byte : kInstallKeyTable) {
    password.push_back(static_cast<char16_t>(byte + kInstallKeyOffset));
  }
  return password;
}

// --- The install driver ------------------------------------------------------------------------

namespace {

// The reader takes the payload in blocks of this many bytes; the progress bar moves by them.
constexpr int kPayloadBlockSize = 4096;

// Written into the icon set's folder after the entries, in this order.
struct TResourceFile {
  const char16_t* ResName;
  const char16_t* FileName;
};
constexpr TResourceFile kResourceFiles[] = {
    {u"LICENSE", u"\\license.txt"},
    {u"COLDARK", u"\\Dark.rep"},
    {u"COLMONODARK", u"\\MonochromeDark.rep"},
    {u"COLMONOLIGHT", u"\\MonochromeLight.rep"},
};

// The text before the first backslash; empty when there is none.
String SetFolderName(const String& pathLine) {
  const size_t backslash = pathLine.find(u'\\');
  return backslash == String::npos ? String() : pathLine.substr(0, backslash);
}

}  // namespace

void TForm2::btnInstallClick() {
  pnlProgress->show();
  btnInstall->hide();
  FStarted = true;
  FCanceled = false;

  bool success = true;
  // A failure outside the entries' own handling: shown once, after the installation has ended,
  // so that it can never leave the form running and impossible to close.
  std::exception_ptr failure;
  const auto fail = [&] {
    success = false;
    if (!failure) {
      failure = std::current_exception();
    }
  };
  std::unique_ptr<TResourceStream> payload;
  std::unique_ptr<TCrypto> crypto;
  std::unique_ptr<TStreamReader> reader;
  String password;
  String pathLine;
  try {
    payload = std::make_unique<TResourceStream>(u"ICONSET");
    crypto = std::make_unique<TCrypto>();
    reader = std::make_unique<TStreamReader>(*payload, TEncoding::UTF8(), kPayloadBlockSize);
    ProgressBar->setMaximum(static_cast<int>(payload->Size()));
    password = BuildPassword();
    String output;
    while (!reader->EndOfStream()) {
      pathLine = reader->ReadLine();
      const String target = FInstallFolder + pathLine;
      const String contentLine = reader->ReadLine();
      try {
        // Decrypt leaves the output as it was for an empty body; that entry's file is empty.
        output.clear();
        crypto->Decrypt(password, contentLine, output);
        if (success && !WriteTextFile(target, output)) {
          success = false;
        }
      } catch (...) {
        success = false;
      }
      ProgressBar->setValue(static_cast<int>(reader->BaseStream().Position()));
      Application->ProcessMessages();
      if (FCanceled) {
        break;
      }
    }
  } catch (...) {
    fail();
  }

  const String setFolder = FInstallFolder + SetFolderName(pathLine);
  for (const TResourceFile& file : kResourceFiles) {
    try {
      SaveResourceToFile(file.ResName, setFolder + file.FileName);
    } catch (...) {
      fail();
    }
  }

  SecureZero(password.data(), password.size() * sizeof(char16_t));
  reader.reset();
  FStarted = false;
  if (FCanceled) {
    lblFinished->setText(QStringLiteral("Installation canceled!"));
  } else if (success) {
    lblFinished->setText(QStringLiteral("Installation finished successfully!"));
  } else {
    lblFinished->setText(QStringLiteral("Installation finished unsuccessfully!"));
  }
  crypto.reset();
  payload.reset();
  btnCancel->setText(QStringLiteral("Close"));
  pnlProgress->hide();
  pnlFinished->show();

  if (failure) {
    HandleEvent([&] { std::rethrow_exception(failure); });
  }
}
