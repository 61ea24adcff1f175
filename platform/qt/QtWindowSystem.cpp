// The window system of the Qt back end: makes QtWindows and tells the screen's size.

#include <QGuiApplication>
#include <QScreen>

#include "Backend.h"
#include "QtWindow.h"

namespace {

class QtWindowSystem : public IWindowSystem {
 public:
  std::unique_ptr<IPlatformWindow> CreateWindow(IWindowEvents& events,
                                                IPlatformWindow* owner) override {
    return std::make_unique<QtWindow>(events, dynamic_cast<QtWindow*>(owner));
  }

  WindowRect ScreenRect() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    const QRect r = screen->geometry();
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
};

}  // namespace

void InstallWindowSystem() {
  static QtWindowSystem system;
  SetWindowSystem(&system);
}
