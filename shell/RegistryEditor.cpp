#include "shell/RegistryEditor.h"

#include <array>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ExePath.h"
#include "platform/rtl/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"

namespace {

struct TKindStrings {
  std::u16string_view Extension;
  std::u16string_view ProgIdExtension;
  std::u16string_view DefaultProgId;
};

// Indexed by TExtensionType. A synonym extension shares its main kind's ProgID extension.
constexpr std::array<TKindStrings, 21> kKinds = {{
    {u".ico", u".ico", u"icofile"},   {u".icns", u".icns", u""},
    {u".icl", u".icl", u""},          {u".cur", u".cur", u"curfile"},
    {u".ani", u".ani", u"anifile"},   {u".cul", u".cul", u""},
    {u".bmp", u".bmp", u""},          {u".jpg", u".jpg", u"jpegfile"},
    {u".jpeg", u".jpg", u"jpegfile"}, {u".jp2", u".jp2", u""},
    {u".j2k", u".jp2", u""},          {u".png", u".png", u"pngfile"},
    {u".gif", u".gif", u"giffile"},   {u".tif", u".tif", u""},
    {u".tiff", u".tif", u""},         {u".pvx", u".pvx", u""},
    {u".xpm", u".xpm", u""},          {u".pm", u".xpm", u""},
    {u".apng", u".apng", u""},        {u".svg", u".svg", u""},
    {u".webp", u".webp", u""},
}};

constexpr std::u16string_view kExplorerFileExts =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
constexpr std::u16string_view kAllFilesVerb = u"*\\shell\\Pictavo";
constexpr std::u16string_view kConvertVerbName = u"Convert to icon";
constexpr std::u16string_view kConvertProbe = u"SystemFileAssociations\\.png\\shell\\";
constexpr std::u16string_view kApplicationCommand =
    u"Applications\\pictavo3.exe\\shell\\open\\Command";
constexpr std::u16string_view kOpenWithEntry = u"\\OpenWithList\\pictavo3.exe";
constexpr std::u16string_view kUndoKey = u"\\UndoClass";
constexpr std::u16string_view kWriteTestKey = u"Pictavo.WriteTest";
constexpr std::u16string_view kProgIdBase = u"pictavo3";
constexpr std::u16string_view kProgIdPrefix = u"pictavo3.";
constexpr std::u16string_view kConverterName = u"converter.exe";

// Why the path cannot stand between the quotes of a command line without changing what the
// command runs; empty when it can. A quote would end the path, the shell replaces a percent sign
// and what follows as it replaces "%1", a null cuts the stored command short, and a backslash
// before the closing quote makes that quote part of the path.
std::u16string_view WhyNotQuotable(const String& path) {
  if (path.find(u'"') != String::npos) {
    return u"it holds a double quote";
  }
  if (path.find(u'%') != String::npos) {
    return u"it holds a percent sign";
  }
  if (path.find(u'\0') != String::npos) {
    return u"it holds a null character";
  }
  if (path.ends_with(u'\\')) {
    return u"it ends in a backslash";
  }
  return {};
}

// "path" "%1": the form of every command value written here. Raises ERegistryException for a path
// that would change the command's meaning; callers make the command before writing anything.
String QuotedCommand(const String& path) {
  const std::u16string_view why = WhyNotQuotable(path);
  if (!why.empty()) {
    throw ERegistryException(u"The program path '%s' cannot be written into a command line: %s",
                             {path, String(why)});
  }
  return u"\"" + path + u"\" \"%1\"";
}

String ConverterPath() {
  return ExtractFilePath(ExeName()) + String(kConverterName);
}

String ConvertVerbKey(const String& classesKey, const String& extension) {
  return classesKey + u"SystemFileAssociations\\" + extension + u"\\shell\\" +
         String(kConvertVerbName);
}

String ProgId(const String& progIdExtension) {
  return String(kProgIdBase) + progIdExtension;
}

// An accessor of the current user's registry, freed when the operation leaves its scope.
class TUserRegistry : public TRegistry {
 public:
  TUserRegistry() { SetRootKey(HKEY_CURRENT_USER); }
};

// A verb key with its caption and icon, then its command key.
void WriteVerb(TRegistry& reg, const String& verbKey, const String& caption, const String& icon,
               const String& commandPath) {
  const String command = QuotedCommand(commandPath);
  if (reg.OpenKey(verbKey, true)) {
    reg.WriteString(u"", caption);
    reg.WriteString(u"Icon", icon);
    reg.CloseKey();
  }
  if (reg.OpenKey(verbKey + u"\\command", true)) {
    reg.WriteString(u"", command);
    reg.CloseKey();
  }
}

// Whether the verb's command key runs the program at path. No command written here runs a path
// that cannot be quoted.
bool VerbRuns(TRegistry& reg, const String& verbKey, const String& path) {
  if (!WhyNotQuotable(path).empty() || !reg.OpenKeyReadOnly(verbKey + u"\\command")) {
    return false;
  }
  const bool runs = reg.ReadString(u"") == QuotedCommand(path);
  reg.CloseKey();
  return runs;
}

// The value of an existing key; empty when the key does not open or the value is missing.
String ReadExisting(TRegistry& reg, const String& key, const String& name) {
  String value;
  if (reg.OpenKey(key, false)) {
    value = reg.ReadString(name);
    reg.CloseKey();
  }
  return value;
}

// False when the key did not open; a write that fails raises.
bool WriteValue(TRegistry& reg, const String& key, bool canCreate, const String& name,
                const String& value) {
  if (!reg.OpenKey(key, canCreate)) {
    return false;
  }
  reg.WriteString(name, value);
  reg.CloseKey();
  return true;
}

// Keeps the value that an association replaces under the key's undo key; nothing to keep when it
// is empty or the editor's own. False when it could not be kept.
bool SaveUndoValue(TRegistry& reg, const String& key, const String& previous,
                   const String& progId) {
  return previous.empty() || previous == progId ||
         WriteValue(reg, key + String(kUndoKey), true, u"", previous);
}

// Whether Explorer's "Progid" is the ProgID; a value that holds no text is not.
bool ExplorerPointsAt(TRegistry& reg, const String& explorerKey, const String& progId) {
  try {
    return ReadExisting(reg, explorerKey, u"Progid") == progId;
  } catch (const ERegistryException&) {
    // The key stays open when the read raises, and the next path would be taken from it.
    reg.CloseKey();
    return false;
  }
}

// Writes Explorer's "Progid" back, or deletes it where the association had none to keep. Only the
// editor's own ProgID is deleted: another one was not written by an association (one that stopped
// before it kept the value left it, or another program wrote it), and stays. False when what is
// there could not be changed.
bool RestoreExplorerProgId(TRegistry& reg, const String& explorerKey, const String& restore,
                           const String& progId) {
  if (!restore.empty()) {
    return WriteValue(reg, explorerKey, false, u"Progid", restore);
  }
  if (!ExplorerPointsAt(reg, explorerKey, progId)) {
    return true;
  }
  const bool deleted = reg.OpenKey(explorerKey, false) && reg.DeleteValue(u"Progid");
  reg.CloseKey();
  return deleted;
}

void NotifyAssociationChanged() {
  Shell().SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST);
}

}  // namespace

String TRegistryEditor::GetClassesKey() {
  return u"Software\\Classes\\";
}

String TRegistryEditor::GetExtension(TExtensionType ExtensionType) {
  return String(kKinds.at(ExtensionType).Extension);
}

String TRegistryEditor::GetProgIdExtension(TExtensionType ExtensionType) {
  return String(kKinds.at(ExtensionType).ProgIdExtension);
}

String TRegistryEditor::GetDefaultProgId(TExtensionType ExtensionType) {
  return String(kKinds.at(ExtensionType).DefaultProgId);
}

void TRegistryEditor::CreateApplicationEntry(String filename) const {
  const String command = QuotedCommand(filename);
  TUserRegistry reg;
  WriteValue(reg, GetClassesKey() + String(kApplicationCommand), true, u"", command);
}

void TRegistryEditor::DeleteApplicationEntry() const {
  TUserRegistry reg;
  reg.DeleteKey(GetClassesKey() + String(kApplicationCommand));
}

void TRegistryEditor::SetOpenWithAssociation(TExtensionType ExtensionType,
                                             String /*filename*/) const {
  TUserRegistry reg;
  if (reg.OpenKey(GetClassesKey() + GetExtension(ExtensionType) + String(kOpenWithEntry), true)) {
    reg.CloseKey();
  }
}

void TRegistryEditor::DeleteOpenWithAssociation(TExtensionType ExtensionType) const {
  TUserRegistry reg;
  reg.DeleteKey(GetClassesKey() + GetExtension(ExtensionType) + String(kOpenWithEntry));
}

bool TRegistryEditor::isAssociated(TExtensionType ExtensionType) const {
  TUserRegistry reg;
  String progId;
  // Answered from the ProgID extension's key: a synonym extension is asked about its main one.
  if (reg.OpenKeyReadOnly(String(kExplorerFileExts) + GetProgIdExtension(ExtensionType))) {
    progId = reg.ReadString(u"ProgId");
    reg.CloseKey();
  }
  return progId.starts_with(kProgIdPrefix);
}

void TRegistryEditor::SetAssociation(TExtensionType ExtensionType, bool Associate,
                                     String /*Icon*/) const {
  if (Associate) {
    AddAssociation(ExtensionType);
  } else {
    RemoveAssociation(ExtensionType);
  }
}

bool TRegistryEditor::isInContextMenu() const {
  TUserRegistry reg;
  return VerbRuns(reg, GetClassesKey() + String(kAllFilesVerb), ExeName());
}

bool TRegistryEditor::isConvertInContextMenu() const {
  TUserRegistry reg;
  // Only the ".png" entry tells, whatever extensions the command was added for.
  return VerbRuns(reg, GetClassesKey() + String(kConvertProbe) + String(kConvertVerbName),
                  ConverterPath());
}

void TRegistryEditor::SetContextMenu(bool Add, String Text) const {
  if (Add) {
    AddContextMenu(ExeName(), Text);
  } else {
    RemoveContextMenu();
  }
}

void TRegistryEditor::SetContextConvertMenu(String Extension, bool Add, String Text) const {
  if (Add) {
    AddConvertMenu(Extension, ExeName(), ConverterPath(), Text);
  } else {
    RemoveConvertMenu(Extension);
  }
}

bool TRegistryEditor::CanWriteRegistry() const {
  TUserRegistry reg;
  const bool canWrite = reg.OpenKey(String(kWriteTestKey), true);
  reg.CloseKey();
  reg.DeleteKey(String(kWriteTestKey));
  return canWrite;
}

bool TRegistryEditor::IsHTMLRegistered() const {
  TRegistry reg;
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  return reg.OpenKeyReadOnly(u".html");
}

void TRegistryEditor::AddContextMenu(String exePath, String caption) const {
  TUserRegistry reg;
  WriteVerb(reg, GetClassesKey() + String(kAllFilesVerb), caption, exePath, exePath);
}

void TRegistryEditor::RemoveContextMenu() const {
  TUserRegistry reg;
  reg.DeleteKey(GetClassesKey() + String(kAllFilesVerb));
}

void TRegistryEditor::AddConvertMenu(String extension, String exePath, String converterPath,
                                     String caption) const {
  TUserRegistry reg;
  // The verb shows the editor's icon and runs the converter.
  WriteVerb(reg, ConvertVerbKey(GetClassesKey(), extension), caption, exePath, converterPath);
}

void TRegistryEditor::RemoveConvertMenu(String extension) const {
  TUserRegistry reg;
  reg.DeleteKey(ConvertVerbKey(GetClassesKey(), extension));
}

void TRegistryEditor::AddAssociation(TExtensionType ExtensionType) const {
  const String classKey = GetClassesKey() + GetExtension(ExtensionType);
  const String explorerKey = String(kExplorerFileExts) + GetExtension(ExtensionType);
  const String progId = ProgId(GetProgIdExtension(ExtensionType));
  TUserRegistry reg;

  const String previousClass = ReadExisting(reg, classKey, u"");
  // Without an Explorer key the class value stands in for its "Progid".
  String previousExplorer = previousClass;
  if (reg.OpenKey(explorerKey, false)) {
    previousExplorer = reg.ReadString(u"Progid");
    reg.CloseKey();
  }

  // Both undo values are kept before anything points at the editor, and the class, which tells a
  // removal whether there is anything to undo, is pointed before Explorer: an association that
  // stops part-way leaves nothing that a removal would restore wrongly.
  if (!SaveUndoValue(reg, classKey, previousClass, progId) ||
      !SaveUndoValue(reg, explorerKey, previousExplorer, progId) ||
      !WriteValue(reg, classKey, true, u"", progId)) {
    return;
  }
  WriteValue(reg, explorerKey, true, u"Progid", progId);

  NotifyAssociationChanged();
}

void TRegistryEditor::RemoveAssociation(TExtensionType ExtensionType) const {
  const String classKey = GetClassesKey() + GetExtension(ExtensionType);
  const String explorerKey = String(kExplorerFileExts) + GetExtension(ExtensionType);
  const String progId = ProgId(GetProgIdExtension(ExtensionType));
  TUserRegistry reg;

  // Only the editor's own association is undone; another program's choice stays.
  if (ReadExisting(reg, classKey, u"") != progId) {
    return;
  }

  String classRestore;
  if (reg.OpenKey(classKey + String(kUndoKey), false)) {
    classRestore = reg.ReadString(u"");
    reg.CloseKey();
  } else {
    classRestore = GetDefaultProgId(ExtensionType);
  }
  const String explorerRestore = ReadExisting(reg, explorerKey + String(kUndoKey), u"");

  // Explorer goes back before the class, and its undo value is deleted last: a removal that stops
  // part-way leaves the class pointed at the editor with every undo value in place, so that it
  // can be run again.
  if (!RestoreExplorerProgId(reg, explorerKey, explorerRestore, progId) ||
      !WriteValue(reg, classKey, false, u"", classRestore)) {
    return;
  }
  reg.DeleteKey(explorerKey + String(kUndoKey));

  NotifyAssociationChanged();
}
