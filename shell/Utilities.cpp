#include "shell/Utilities.h"

#include "platform/win/Registry.h"
#include "platform/win/Shell.h"
#include "shell/RegistryEditor.h"

String GetIEPath() {
  String path;
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Opened with the accessor's full rights, not read-only: where the machine's hive may not be
  // written, the key does not open and the folder stays empty.
  if (reg.OpenKey(u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE",
                  false)) {
    path = reg.ReadString(u"Path");
  }
  return path;
}

void OpenURL(String address) {
  // A browser or the desktop's handler would take such an address for an option; some of those
  // run commands.
  if (ReadsAsOption(address)) {
    return;
  }
  const TRegistryEditor editor;
  if (editor.IsHTMLRegistered()) {
    Shell().ShellExecuteW(u"open", address, u"", u"");
  } else {
    OpenURLInIE(address);
  }
}

void OpenURLInIE(String address) {
  if (ReadsAsOption(address)) {
    return;
  }
  SHELLEXECUTEINFOW info;
  info.lpVerb = u"open";
  info.lpFile = u"iexplore.exe";
  info.lpParameters = address;
  info.lpDirectory = GetIEPath();
  Shell().ShellExecuteExW(info);
}
