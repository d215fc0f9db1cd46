#pragma once
// The icon editor's shell integration in the current user's registry: file-type associations
// with undo, the context-menu commands, the application entry and the Open-with entries, a test
// whether the registry can be written and one whether a web-page handler is registered.
//
// The object holds nothing between calls. Each operation makes its own registry accessor and
// frees it before returning, also when the registry raises.
//
// A program path that would change the meaning of the command line it stands in (a quote, a
// percent sign, a null, a trailing backslash) raises ERegistryException before anything is
// written, and a command is never taken to run it.
#include <cstdint>

#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Strings.h"

enum TExtensionType : uint8_t {
  etIco,
  etIcns,
  etIcl,
  etCur,
  etAni,
  etCul,
  etBmp,
  etJpg,
  etJpeg,
  etJp2,
  etJ2K,
  etPng,
  etGif,
  etTif,
  etTiff,
  etPvx,
  etXpm,
  etPm,
  etApng,
  etSvg,
  etWebp
};

class TRegistryEditor : public TObject {
 public:
  void CreateApplicationEntry(String filename) const;
  void DeleteApplicationEntry() const;
  void SetOpenWithAssociation(TExtensionType ExtensionType, String filename) const;
  void DeleteOpenWithAssociation(TExtensionType ExtensionType) const;
  bool isAssociated(TExtensionType ExtensionType) const;
  void SetAssociation(TExtensionType ExtensionType, bool Associate, String Icon) const;
  bool isInContextMenu() const;
  bool isConvertInContextMenu() const;
  void SetContextMenu(bool Add, String Text) const;
  void SetContextConvertMenu(String Extension, bool Add, String Text) const;
  bool CanWriteRegistry() const;
  bool IsHTMLRegistered() const;

 private:
  static String GetClassesKey();
  static String GetExtension(TExtensionType ExtensionType);
  static String GetProgIdExtension(TExtensionType ExtensionType);
  static String GetDefaultProgId(TExtensionType ExtensionType);
  void AddContextMenu(String exePath, String caption) const;
  void RemoveContextMenu() const;
  void AddConvertMenu(String extension, String exePath, String converterPath, String caption) const;
  void RemoveConvertMenu(String extension) const;
  void AddAssociation(TExtensionType ExtensionType) const;
  void RemoveAssociation(TExtensionType ExtensionType) const;
};
