/*
 * Times a bare window from PNG decoding to its first paint, and waits for the first paints of
 * windows that a caller shows. Both functions run the application's events on the calling thread
 * until a paint is recorded, by the window's own handler or by an application-wide filter. A
 * QApplication must therefore exist first.
 */
#include "BareWindowPeer.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <set>

namespace {

class TBareWindow : public QWidget {
 public:
  explicit TBareWindow(QImage image)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FImage(std::move(image)) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(849, 645);
  }
  bool painted = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Replaces the pixels, alpha included, instead of blending them over what is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, FImage);
    painted = true;
  }

 private:
  QImage FImage;
};

// Notes every top-level widget that a paint event reaches.
class TPaintWatch : public QObject {
 public:
  std::set<QObject*> painted;

  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (auto* widget = qobject_cast<QWidget*>(target); widget != nullptr && widget->isWindow()) {
        // A set, so repaints don't count twice: with two windows awaited, two paints of one leave
        // the size at 1.
        painted.insert(widget);
      }
    }
    // False lets the event go on to its widget, which still paints.
    return false;
  }
};

}  // namespace

double BareWindowStartup(const std::vector<std::uint8_t>& png) {
  const auto start = std::chrono::steady_clock::now();
  QImage image;
  image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
  TBareWindow window(std::move(image));
  window.show();
  while (!window.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ShowAndWaitForPaint(const std::function<void()>& show, int windows) {
  TPaintWatch watch;
  // Installed before `show` runs, so that paints delivered inside it count too.
  QCoreApplication::instance()->installEventFilter(&watch);
  show();
  while (static_cast<int>(watch.painted.size()) < windows) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::instance()->removeEventFilter(&watch);
}
