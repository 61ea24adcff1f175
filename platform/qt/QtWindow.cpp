#include "QtWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>

#include "platform/WinTypes.h"

namespace {

bool ToButton(Qt::MouseButton button, PointerButton& out) {
  switch (button) {
    case Qt::LeftButton: out = PointerButton::Left; return true;
    case Qt::RightButton: out = PointerButton::Right; return true;
    case Qt::MiddleButton: out = PointerButton::Middle; return true;
    default: return false;
  }
}

}  // namespace

QtWindow::QtWindow(IWindowEvents& events, QtWindow* owner)
    : QWidget(nullptr, (owner != nullptr ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint),
      FEvents(events) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  if (owner != nullptr) {
    // A transient parent rather than a parent widget: the owner's widget must not delete this
    // one, which belongs to its own form.
    owner->winId();
    winId();
    windowHandle()->setTransientParent(owner->windowHandle());
  }
}

void QtWindow::SetGeometry(int left, int top, int width, int height) {
  // A window of no pixels lets go of the pixels it showed: they are the caller's no longer.
  if (width <= 0 || height <= 0) FImage = QImage();
  setGeometry(left, top, std::max(width, 1), std::max(height, 1));
}

void QtWindow::SetCaption(const UnicodeString& caption) {
  setWindowTitle(QString::fromStdU16String(caption));
}

void QtWindow::SetVisible(bool visible) {
  if (!visible) FLeftDown = false;  // the form forgets its press when it hides
  setVisible(visible);
}

void QtWindow::Minimize() { showMinimized(); }

void QtWindow::Present(const WindowPixels& pixels, const std::vector<WindowRect>& changed) {
  // Shown in place: the form's pixels stay as presented until its next presentation.
  if (FImage.constBits() != pixels.Bits || FImage.width() != pixels.Width ||
      FImage.height() != pixels.Height || FImage.bytesPerLine() != pixels.Stride) {
    FImage = QImage(pixels.Bits, pixels.Width, pixels.Height, pixels.Stride,
                    QImage::Format_ARGB32_Premultiplied);
  }
  QRegion repaint;
  for (const WindowRect& rect : changed) {
    const int left = std::clamp(rect.Left, 0, pixels.Width);
    const int right = std::clamp(rect.Right, left, pixels.Width);
    const int top = std::clamp(rect.Top, 0, pixels.Height);
    const int bottom = std::clamp(rect.Bottom, top, pixels.Height);
    if (left == right || top == bottom) continue;
    repaint += QRect(left, top, right - left, bottom - top);
  }
  // Qt paints the region at its next update, together with whatever else is due then.
  if (!repaint.isEmpty()) update(repaint);
}

void QtWindow::SetShape(const std::vector<WindowRect>* rects) {
  if (rects == nullptr) {
    clearMask();
    return;
  }
  std::vector<QRect> qrects;
  qrects.reserve(rects->size());
  for (const WindowRect& r : *rects) {
    qrects.emplace_back(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  }
  QRegion region;
  region.setRects(qrects.data(), static_cast<int>(qrects.size()));
  // An empty mask would mean "no mask" to Qt; a pixel outside the window keeps it empty.
  if (region.isEmpty()) region = QRegion(-1, -1, 1, 1);
  setMask(region);
}

void QtWindow::SetIcon(const WindowPixels& pixels) {
  const QImage picture(pixels.Bits, pixels.Width, pixels.Height, pixels.Stride,
                       QImage::Format_ARGB32_Premultiplied);
  setWindowIcon(QIcon(QPixmap::fromImage(picture.copy())));
}

void QtWindow::ShowToolTip(const UnicodeString& text, int screenX, int screenY) {
  QToolTip::showText(QPoint(screenX, screenY), QString::fromStdU16String(text), this);
}

void QtWindow::HideToolTip() { QToolTip::hideText(); }

std::uintptr_t QtWindow::NativeHandle() { return static_cast<std::uintptr_t>(winId()); }

void QtWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // One draw of the region's bounds: the painter is clipped to the region already, which the
  // window's mask (a shape of soft edges) splits into thousands of rectangles.
  const QRect bounds = event->rect();
  painter.drawImage(bounds, FImage, bounds);
}

void QtWindow::mousePressEvent(QMouseEvent* event) {
  PointerButton button;
  if (!ToButton(event->button(), button)) return;
  const QPoint at = event->globalPosition().toPoint();
  if (button == PointerButton::Left) FLeftDown = true;
  FEvents.PointerDown(button, at.x(), at.y());
}

void QtWindow::mouseReleaseEvent(QMouseEvent* event) {
  PointerButton button;
  if (!ToButton(event->button(), button)) return;
  const QPoint at = event->globalPosition().toPoint();
  if (button == PointerButton::Left) FLeftDown = false;
  FEvents.PointerUp(button, at.x(), at.y());
}

void QtWindow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->globalPosition().toPoint();
  if (FLeftDown && (event->buttons() & Qt::LeftButton) == 0) {
    // The release went elsewhere (a grab was broken): end the press, or a move would go on
    // with no button held.
    FLeftDown = false;
    FEvents.PointerUp(PointerButton::Left, at.x(), at.y());
  }
  FEvents.PointerMove(at.x(), at.y());
}

void QtWindow::leaveEvent(QEvent*) { FEvents.PointerLeave(); }

void QtWindow::wheelEvent(QWheelEvent* event) {
  const QPoint at = event->globalPosition().toPoint();
  const int delta = event->angleDelta().y();
  if (delta != 0) FEvents.PointerWheel(delta, at.x(), at.y());
}

void QtWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: FEvents.KeyDown(VK_RETURN); break;
    case Qt::Key_Escape: FEvents.KeyDown(VK_ESCAPE); break;
    default: QWidget::keyPressEvent(event);
  }
}

void QtWindow::closeEvent(QCloseEvent* event) {
  // The form decides; it hides the window itself.
  event->ignore();
  FEvents.CloseRequested();
}
