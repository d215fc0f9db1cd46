/*
 * Runs the program's forms on Qt Widgets. TApplication owns the QApplication and every form; the
 * first form added is the main form, and its closing ends the loop. Exceptions from event handlers
 * go through HandleEvent, or through notify as a last guard, to HandleException, which shows them
 * in a message box or hands them to a test hook. TForm centres itself when first shown, records
 * its screen's resolution, and reports each later change of it through OnDpiChanged.
 */
#include "platform/vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ExePath.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Resources.h"
#include "platform/vcl/ShownText.h"

TApplication* Application = nullptr;

namespace {

// The last guard: an exception that an event handler let through stops here instead of
// unwinding through Qt.
class TQtApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  // After the exception is shown the event counts as not handled.
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      if (Application != nullptr) {
        Application->HandleException();
      }
      return false;
    }
  }
};

}  // namespace

// --- TApplication ------------------------------------------------------------------------------

TApplication::TApplication(int& argc, char** argv)
    : FQt(std::make_unique<TQtApplication>(argc, argv)) {
  // Only the main form's closing ends the program (Terminate), not the closing of a message box
  // shown before the loop runs.
  QApplication::setQuitOnLastWindowClosed(false);
  // Set here so that HandleEvent and the notify guard can reach the object from the first event
  // on.
  Application = this;
}

TApplication::~TApplication() {
  // Forms go first, while Application is still set and the QApplication in FQt, declared before
  // FForms, still exists.
  FForms.clear();
  Application = nullptr;
}

void TApplication::Initialize() {
  if (const auto icon = FindResource(u"MAINICON")) {
    QPixmap pixmap;
    if (pixmap.loadFromData(icon->data(), static_cast<uint>(icon->size()))) {
      QApplication::setWindowIcon(QIcon(pixmap));
    }
  }
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  // Only the first form added becomes the main form; later ones are just owned.
  if (FMainForm == nullptr) {
    FMainForm = form.get();
  }
  FForms.push_back(std::move(form));
}

void TApplication::Run() {
  // Without a main form there is nothing to show or close, so no loop runs.
  if (FMainForm == nullptr) {
    return;
  }
  FMainForm->show();
  FRunning = true;
  QApplication::exec();
  FRunning = false;
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
  // Outside Run there is no loop to quit, so the call does nothing then.
  if (FRunning) {
    QCoreApplication::quit();
  }
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception being handled, so this must run inside a catch handler.
    throw;
  } catch (const Exception& e) {
    ShowException(e.Message());
  } catch (const std::exception& e) {
    ShowException(FromUtf8(e.what()));
  } catch (...) {
    ShowException(u"Unknown exception");
  }
}

void TApplication::ShowException(const String& message) {
  if (FMessageBoxHook) {
    FMessageBoxHook(Title(), message);
    return;
  }
  // The box gets the main form as parent only while it is visible; otherwise it stands alone.
  QMessageBox::critical(FMainForm != nullptr && FMainForm->isVisible() ? FMainForm : nullptr,
                        ToQString(Title()), ToQString(message));
}

String TApplication::ExeName() const {
  return ::ExeName();
}

String TApplication::Title() const {
  const String name = ExeName();
  // Keeps the part after the folder: "/opt/app/tool" gives "tool".
  return name.substr(ExtractFilePath(name).size());
}

// noexcept holds because every exception is caught and shown here.
void HandleEvent(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    if (Application != nullptr) {
      Application->HandleException();
    }
  }
}

// --- TForm -------------------------------------------------------------------------------------

TForm::TForm() : QWidget(nullptr) {}

void TForm::DoCreate() {
  if (OnCreate) {
    HandleEvent(OnCreate);
  }
}

void TForm::SetDialogBorder() {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());
}

void TForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (OnCloseQuery) {
    HandleEvent([&] { OnCloseQuery(canClose); });
  }
  if (!canClose) {
    event->ignore();
    return;
  }
  event->accept();
  // Closing any other form leaves the program running.
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  }
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  WatchScreen();
  // Centring and the first resolution reading happen on the first showing only; a later show keeps
  // the window where it is.
  if (!FCentred) {
    FCentred = true;
    if (const QScreen* screen = this->screen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FCurrentPPI = ScreenPPI(*this);
  }
}

void TForm::WatchScreen() {
  QWindow* window = windowHandle();
  // The window handle exists only once the widget is shown, so this waits for showEvent and then
  // connects once.
  if (FWatching || window == nullptr) {
    return;
  }
  FWatching = true;
  const auto watch = [this](QScreen* screen) {
    if (screen != nullptr) {
      connect(screen, &QScreen::logicalDotsPerInchChanged, this,
              [this] { ScreenResolutionMaybeChanged(); });
    }
  };
  // The screen the window is on now, plus each screen it moves to, reports resolution changes.
  watch(window->screen());
  connect(window, &QWindow::screenChanged, this, [this, watch](QScreen* screen) {
    watch(screen);
    ScreenResolutionMaybeChanged();
  });
}

void TForm::ScreenResolutionMaybeChanged() {
  const int ppi = ScreenPPI(*this);
  // A move to a screen of the same resolution sends no message.
  if (ppi == FCurrentPPI) {
    return;
  }
  FCurrentPPI = ppi;
  TWMDpi message;
  message.XDpi = ppi;
  message.YDpi = ppi;
  message.ScalingRect = frameGeometry();
  if (OnDpiChanged) {
    HandleEvent([&] { OnDpiChanged(message); });
  }
}

int ScreenPPI(const QWidget& widget) {
  const QScreen* screen = widget.screen();
  if (screen == nullptr) {
    return 96;
  }
  // Logical DPI times device pixel ratio: 96 at a ratio of 1.5 gives 144. Without a screen 96 is
  // assumed.
  return static_cast<int>(std::lround(screen->logicalDotsPerInchY() * screen->devicePixelRatio()));
}
