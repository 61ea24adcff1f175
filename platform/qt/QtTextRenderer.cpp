// Text and memory fonts of the Qt back end: QPainter on a QImage that wraps the canvas's
// bitmap in place, and fonts registered with the application's font database.

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <mutex>

#include "Backend.h"
#include "platform/TextRenderer.h"

namespace {

// The platform's default when a font gives height 0.
constexpr int DefaultPixelSize = 11;

QFont MakeFont(const FontDescription& d) {
  QFont font(QString::fromStdU16String(d.Face));
  font.setBold(d.Bold);
  font.setItalic(d.Italic);
  font.setUnderline(d.Underline);
  font.setStyleStrategy(
      d.Antialiased ? QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias)
                    : QFont::NoAntialias);
  if (d.Height < 0) {
    font.setPixelSize(-d.Height);
  } else if (d.Height > 0) {
    // A cell height: scale the em so that ascent plus descent come to it.
    font.setPixelSize(d.Height);
    const int cell = QFontMetrics(font).height();
    if (cell > 0 && cell != d.Height) {
      font.setPixelSize(
          std::max(1, static_cast<int>(std::lround(1.0 * d.Height * d.Height / cell))));
    }
  } else {
    font.setPixelSize(DefaultPixelSize);
  }
  return font;
}

class QtTextRenderer : public ITextRenderer {
 public:
  int AddFont(const void* data, std::size_t size, int& faces) override {
    std::lock_guard guard(FLock);
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    faces = id < 0 ? 0 : static_cast<int>(QFontDatabase::applicationFontFamilies(id).size());
    return id;
  }

  bool RemoveFont(int id) override {
    std::lock_guard guard(FLock);
    return QFontDatabase::removeApplicationFont(id);
  }

  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override {
    QImage::Format format;
    switch (surface.BytesPerPixel) {
      case 1: format = QImage::Format_Grayscale8; break;
      case 3: format = QImage::Format_BGR888; break;
      case 4: format = QImage::Format_ARGB32; break;  // B, G, R, A with straight alpha
      default: return;
    }
    if (surface.Bits == nullptr || surface.Width <= 0 || surface.Height <= 0) return;
    QImage image(surface.Bits, surface.Width, surface.Height, surface.Stride, format);
    const QFont qfont = MakeFont(font);
    QPainter painter(&image);
    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top));
    painter.setRenderHint(QPainter::TextAntialiasing, font.Antialiased);
    painter.setFont(qfont);
    painter.setPen(QColor(font.R, font.G, font.B));
    painter.drawText(QPoint(x, y + QFontMetrics(qfont).ascent()), QString::fromStdU16String(text));
  }

  TextExtent MeasureText(const UnicodeString& text, const FontDescription& font) override {
    const QFontMetrics metrics(MakeFont(font));
    const QString string = QString::fromStdU16String(text);
    // The tight box is relative to the baseline, which lies `ascent` below the cell's top.
    const QRect ink = metrics.tightBoundingRect(string);
    TextExtent extent{metrics.horizontalAdvance(string), metrics.height(), 0, 0};
    if (!ink.isEmpty()) {
      extent.InkTop = metrics.ascent() + ink.top();
      extent.InkBottom = metrics.ascent() + ink.bottom() + 1;
    }
    return extent;
  }

 private:
  std::mutex FLock;  // registrations may come from any thread
};

}  // namespace

void InstallTextRenderer() {
  static QtTextRenderer renderer;
  SetTextRenderer(&renderer);
}
