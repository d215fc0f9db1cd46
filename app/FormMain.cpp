#include "app/FormMain.h"

#include "InstallKey.h"
#include "app/Utilities.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Resources.h"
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
  for (const uint8_t byte : kInstallKeyTable) {
    password.push_back(static_cast<char16_t>(byte + kInstallKeyOffset));
  }
  return password;
}

// --- The install driver ------------------------------------------------------------------------
// btnInstallClick is written here.
