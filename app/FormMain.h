#pragma once
// The wizard form: the agreement page, the progress and result pages, and the buttons that lead
// from one to the next. Its controls come from the stored layout resources/FormMain.ui.
#include "platform/rtl/Strings.h"
#include "platform/vcl/Forms.h"
#include "ui_FormMain.h"

class TForm2Access;

class TForm2 final : public TForm, private Ui::Form2 {
 public:
  TForm2();
  ~TForm2() override;

  // Event handlers.
  void FormCreate();
  void FormCloseQuery(bool& CanClose);
  void rbAcceptClick();
  void btnNextClick();
  // The install driver: writes every file of the payload "ICONSET" below the install folder,
  // then the agreement and the colour presets into the icon set's folder.
  void btnInstallClick();
  void btnCancelClick();
  void memoLicenseMouseWheelDown(bool& Handled);
  void memoLicenseMouseWheelUp(bool& Handled);
  void DpiChangedHandler(TWMDpi& Message);

 private:
  friend class TForm2Access;

  // Writes Content as UTF-8 without a byte-order mark, creating the file's folders; False on
  // any failure.
  bool WriteTextFile(const String& FileName, const String& Content);
  // Writes a resource byte for byte to a file in an existing folder; raises on failure.
  void SaveResourceToFile(const String& ResName, const String& FileName);
  // The 32-character install password. Built for each installation, never kept.
  String BuildPassword();

  String FInstallFolder;
  bool FStarted = false;
  bool FCanceled = false;
};

// The application's main form.
extern TForm2* Form2;
