#pragma once
// The application object and the form class on Qt Widgets. No exception crosses Qt's event loop:
// event handlers run through HandleEvent, which hands an exception to the application object,
// and the application object shows its message in a message box.
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"

class QApplication;
class TForm;

// The window message of a change of the window's screen resolution, in pixels per inch.
struct TWMDpi {
  int XDpi = 0;
  int YDpi = 0;
  // Where the window goes at the new resolution.
  QRect ScalingRect;
  intptr_t Result = 0;
};

// Instead of a message box, tests receive its caption and text.
using TMessageBoxHook = std::function<void(const String& caption, const String& text)>;

class TApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Gives every window the application icon "MAINICON" when the program carries one.
  void Initialize();
  // The main form's window owns the taskbar button. Each top-level window of this platform has
  // a taskbar entry of its own, so there is no hidden application window to hand it over from.
  bool MainFormOnTaskBar = false;

  // Builds a form; the first form built is the main form. An exception while the form is built
  // is shown and leaves reference null.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    try {
      auto form = std::make_unique<T>();
      reference = form.get();
      AddForm(std::move(form));
    } catch (...) {
      HandleException();
    }
  }
  // Shows the main form and runs the message loop until the main form has closed.
  void Run();
  // Handles every event waiting in the queue, then returns.
  void ProcessMessages();
  // Ends the message loop once the events in hand are done.
  void Terminate();

  // Shows the current exception's message; call it from a catch handler.
  void HandleException();
  void ShowException(const String& message);
  void SetMessageBoxHook(TMessageBoxHook hook) { FMessageBoxHook = std::move(hook); }

  TForm* MainForm() const noexcept { return FMainForm; }
  String ExeName() const;
  // The executable's file name, the caption of the exception message box.
  String Title() const;

 private:
  void AddForm(std::unique_ptr<TForm> form);

  std::unique_ptr<QApplication> FQt;
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  TMessageBoxHook FMessageBoxHook;
  bool FRunning = false;
};

// The one application object, while it exists.
extern TApplication* Application;

// Runs an event handler; an exception that leaves it goes to the application object.
void HandleEvent(const std::function<void()>& handler) noexcept;

// A top-level window with the form events of the platform.
class TForm : public QWidget {
  Q_OBJECT

 public:
  TForm();

  std::function<void()> OnCreate;
  // Asked before the window closes; answering false keeps it open.
  std::function<void(bool& canClose)> OnCloseQuery;
  // After Qt has rescaled the window to its screen's new resolution.
  std::function<void(TWMDpi& message)> OnDpiChanged;

  // Asks to close, as the caption's close button does; the main form's closing ends the program.
  void Close() { close(); }
  // The resolution the window is shown at, in pixels per inch.
  int CurrentPPI() const noexcept { return FCurrentPPI; }

 protected:
  // Runs OnCreate once the form and its controls exist.
  void DoCreate();
  // Fixed size at the current size, a caption with a close button only.
  void SetDialogBorder();

  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void WatchScreen();
  void ScreenResolutionMaybeChanged();

  int FCurrentPPI = 96;
  bool FCentred = false;
  bool FWatching = false;
};

// The resolution of the screen a widget's window is on, in pixels per inch.
int ScreenPPI(const QWidget& widget);
