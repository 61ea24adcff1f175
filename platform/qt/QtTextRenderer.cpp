// Text and memory fonts of the Qt back end: QPainter on a QImage that wraps the canvas's
// bitmap in place, and fonts registered with the application's font database.

#include <pthread.h>

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Backend.h"
#include "platform/TextCache.h"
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

// The font database loaded ahead of its first use (TFontLoading::Ahead): on a thread of its
// own, which the renderer's first call waits for. The database object is made first, so that
// it outlives this one to the end of the process (where this one waits for the thread too).
class TFontDatabaseLoad {
 public:
  TFontDatabaseLoad() {
    QFontDatabase::removeApplicationFont(-1);  // makes the database object; loads nothing
    FThread = std::thread([] {
      pthread_setname_np(pthread_self(), "font database");
      QFontDatabase::families();
    });
  }
  ~TFontDatabaseLoad() { Wait(); }
  TFontDatabaseLoad(const TFontDatabaseLoad&) = delete;
  TFontDatabaseLoad& operator=(const TFontDatabaseLoad&) = delete;

  void Wait() {
    std::call_once(FJoined, [this] { FThread.join(); });
  }

 private:
  std::thread FThread;
  std::once_flag FJoined;
};

class QtTextRenderer : public ITextRenderer {
 public:
  explicit QtTextRenderer(TFontLoading fonts) {
    if (fonts == TFontLoading::Ahead) FLoad = std::make_unique<TFontDatabaseLoad>();
  }

  int AddFont(const void* data, std::size_t size, int& faces) override {
    Loaded();
    std::lock_guard guard(FLock);
    FFonts.clear();  // a new face may change what a description resolves to
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    faces = id < 0 ? 0 : static_cast<int>(QFontDatabase::applicationFontFamilies(id).size());
    return id;
  }

  bool RemoveFont(int id) override {
    Loaded();
    std::lock_guard guard(FLock);
    FFonts.clear();
    return QFontDatabase::removeApplicationFont(id);
  }

  void DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                const UnicodeString& text, const FontDescription& font) override {
    Loaded();
    QImage::Format format;
    switch (surface.BytesPerPixel) {
      case 1: format = QImage::Format_Grayscale8; break;
      case 3: format = QImage::Format_BGR888; break;
      case 4: format = QImage::Format_ARGB32; break;  // B, G, R, A with straight alpha
      default: return;
    }
    if (surface.Bits == nullptr || surface.Width <= 0 || surface.Height <= 0) return;
    QImage image(surface.Bits, surface.Width, surface.Height, surface.Stride, format);
    const TResolved& resolved = Resolved(font);
    const QFont& qfont = resolved.font;
    QPainter painter(&image);
    painter.setClipRect(QRect(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top));
    painter.setRenderHint(QPainter::TextAntialiasing, font.Antialiased);
    painter.setFont(qfont);
    painter.setPen(QColor(font.R, font.G, font.B));
    painter.drawText(QPoint(x, y + resolved.ascent), QString::fromStdU16String(text));
  }

  TextExtent MeasureText(const UnicodeString& text, const FontDescription& font) override {
    Loaded();
    const QFontMetrics metrics(Resolved(font).font);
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
  void Loaded() {
    if (FLoad != nullptr) FLoad->Wait();
  }

  // A description made into a Qt font once: the font keeps what Qt resolved for it.
  struct TResolved {
    FontDescription description;
    QFont font;
    int ascent = 0;
  };

  // Text is drawn and measured on the main thread only.
  const TResolved& Resolved(const FontDescription& description) {
    std::lock_guard guard(FLock);
    for (const TResolved& known : FFonts) {
      if (known.description == description) return known;
    }
    const QFont font = MakeFont(description);
    const int ascent = QFontMetrics(font).ascent();
    return FFonts.emplace_back(TResolved{description, font, ascent});
  }

  std::unique_ptr<TFontDatabaseLoad> FLoad;  // null when the database loads on first use
  std::mutex FLock;                          // registrations may come from any thread
  std::deque<TResolved> FFonts;              // a deque: what Resolved returns stays where it is
};

}  // namespace

void InstallTextRenderer(TFontLoading fonts) {
  static QtTextRenderer renderer(fonts);
  static TTextCache cache(renderer);
  SetTextRenderer(&cache);
}
