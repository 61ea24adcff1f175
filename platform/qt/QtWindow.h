#pragma once
// A platform window on Qt: a frameless top-level widget with a translucent background that
// paints the premultiplied pixels it was handed, unchanged (composition mode Source, no
// scaling, no smoothing), and whose mask is the shape it was handed, so pixels outside the
// shape neither show nor take the pointer (an X11 shape on the window). An owned window is a
// tool window whose transient parent is its owner's window: no taskbar entry, kept above it.

#include <QImage>
#include <QWidget>

#include "platform/WindowSystem.h"

class QtWindow : public QWidget, public IPlatformWindow {
 public:
  QtWindow(IWindowEvents& events, QtWindow* owner);

  void SetGeometry(int left, int top, int width, int height) override;
  void SetCaption(const UnicodeString& caption) override;
  void SetVisible(bool visible) override;
  void Minimize() override;
  void Present(const WindowPixels& pixels, const std::vector<WindowRect>& changed) override;
  void SetShape(const std::vector<WindowRect>* rects) override;
  void SetIcon(const WindowPixels& pixels) override;
  void ShowToolTip(const UnicodeString& text, int screenX, int screenY) override;
  void HideToolTip() override;
  std::uintptr_t NativeHandle() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  IWindowEvents& FEvents;  // borrowed: the form outlives its window
  QImage FImage;           // what the window shows, premultiplied: the form's pixels in place
  bool FLeftDown = false;  // a left press was reported and its release not yet
};
