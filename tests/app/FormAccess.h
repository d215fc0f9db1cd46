/*
 * Lets tests read and set the wizard form's install folder and its started and canceled flags
 * through references. It also calls the form's private file-writing, resource-saving and password
 * helpers, each forwarding straight to the form.
 */
#pragma once
// Reaches the wizard form's private state for tests.
#include "app/FormMain.h"

class TForm2Access {
 public:
  static String& InstallFolder(TForm2& form) { return form.FInstallFolder; }
  static bool& Started(TForm2& form) { return form.FStarted; }
  static bool& Canceled(TForm2& form) { return form.FCanceled; }
  static bool WriteTextFile(TForm2& form, const String& fileName, const String& content) {
    return form.WriteTextFile(fileName, content);
  }
  static void SaveResourceToFile(TForm2& form, const String& resName, const String& fileName) {
    form.SaveResourceToFile(resName, fileName);
  }
  static String BuildPassword(TForm2& form) { return form.BuildPassword(); }
};
