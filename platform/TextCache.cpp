/*
 * Stands in front of a renderer and replays earlier results. A draw is looked up by its parameters
 * and by the pixels now on the surface; a hit copies the stored rows back, a miss lets the
 * renderer draw between two snapshots of the area. One lock covers each public call, the
 * renderer's work included, so lookups, evictions and font changes never overlap. A use counter
 * shared by both lists orders their entries for eviction.
 */
#include "TextCache.h"

#include <algorithm>
#include <cstring>

namespace {

// Lookups scan the lists from the front, so these limits also bound the cost of a miss.
constexpr std::size_t DrawnEntries = 32;
constexpr std::size_t MeasuredEntries = 64;
// A clipped part larger than this is drawn without being kept.
constexpr std::size_t LargestArea = 256 * 1024;

std::uint8_t* Row(const TextSurface& surface, const TextClip& area, int bpp, int y) {
  return surface.Bits + static_cast<std::ptrdiff_t>(y) * surface.Stride +
         static_cast<std::ptrdiff_t>(area.Left) * bpp;
}

// The area must not be reversed: a negative width would turn into a huge size.
std::size_t RowBytes(const TextClip& area, int bpp) {
  return static_cast<std::size_t>(area.Right - area.Left) * static_cast<std::size_t>(bpp);
}

// `stored` must hold rows of this same area and pixel size, which DrawText makes sure of by
// comparing both first.
bool SameRows(const TextSurface& surface, const TextClip& area, int bpp,
              const std::vector<std::uint8_t>& stored) {
  const std::size_t bytes = RowBytes(area, bpp);
  const std::uint8_t* at = stored.data();
  for (int y = area.Top; y < area.Bottom; ++y, at += bytes) {
    if (std::memcmp(Row(surface, area, bpp, y), at, bytes) != 0) return false;
  }
  return true;
}

void ReadRows(const TextSurface& surface, const TextClip& area, int bpp,
              std::vector<std::uint8_t>& out) {
  const std::size_t bytes = RowBytes(area, bpp);
  out.resize(bytes * static_cast<std::size_t>(area.Bottom - area.Top));
  std::uint8_t* at = out.data();
  for (int y = area.Top; y < area.Bottom; ++y, at += bytes) {
    std::memcpy(at, Row(surface, area, bpp, y), bytes);
  }
}

void WriteRows(const TextSurface& surface, const TextClip& area, int bpp,
               const std::vector<std::uint8_t>& rows) {
  const std::size_t bytes = RowBytes(area, bpp);
  const std::uint8_t* at = rows.data();
  for (int y = area.Top; y < area.Bottom; ++y, at += bytes) {
    std::memcpy(Row(surface, area, bpp, y), at, bytes);
  }
}

bool SameClip(const TextClip& a, const TextClip& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// The slot for a new entry: a free one while there is room, else the least recently used.
template <typename Entry>
Entry& Slot(std::vector<Entry>& entries, std::size_t capacity) {
  if (entries.size() < capacity) return entries.emplace_back();
  // Use numbers come from a rising counter, so the smallest marks the entry unused for longest.
  // Its buffers are reused by the caller.
  return *std::min_element(entries.begin(), entries.end(),
                           [](const Entry& a, const Entry& b) { return a.LastUse < b.LastUse; });
}

}  // namespace

TTextCache::TTextCache(ITextRenderer& renderer) : FRenderer(renderer) {}

int TTextCache::AddFont(const void* data, std::size_t size, int& faces) {
  std::lock_guard guard(FLock);
  // Emptied under the same lock as the font change, so no draw can store a result of the old fonts
  // in between.
  Forget();
  return FRenderer.AddFont(data, size, faces);
}

bool TTextCache::RemoveFont(int id) {
  std::lock_guard guard(FLock);
  Forget();
  return FRenderer.RemoveFont(id);
}

// Called with FLock held; taking it here again would deadlock, as the mutex is not recursive.
void TTextCache::Forget() {
  FDrawn.clear();
  FMeasured.clear();
}

void TTextCache::DrawText(const TextSurface& surface, const TextClip& clip, int x, int y,
                          const UnicodeString& text, const FontDescription& font) {
  std::lock_guard guard(FLock);
  const int bpp = surface.BytesPerPixel;
  const TextClip area{std::max(clip.Left, 0), std::max(clip.Top, 0),
                      std::min(clip.Right, surface.Width), std::min(clip.Bottom, surface.Height)};
  // The emptiness tests must precede RowBytes. At 4 bytes per pixel a 400x160 area (256000 bytes)
  // is kept, while 400x170 (272000) is drawn directly.
  const bool keep =
      surface.Bits != nullptr && bpp > 0 && area.Right > area.Left && area.Bottom > area.Top &&
      RowBytes(area, bpp) * static_cast<std::size_t>(area.Bottom - area.Top) <= LargestArea;
  if (!keep) {
    FRenderer.DrawText(surface, clip, x, y, text, font);
    return;
  }
  for (Drawn& entry : FDrawn) {
    // The pixel comparison comes last, as it costs the most and needs the area and pixel size to
    // match already. The surface itself is not part of the key, so a hit may come from another
    // one.
    if (entry.X == x && entry.Y == y && entry.BytesPerPixel == bpp && SameClip(entry.Area, area) &&
        entry.Text == text && entry.Font == font && SameRows(surface, area, bpp, entry.Before)) {
      WriteRows(surface, area, bpp, entry.After);
      entry.LastUse = ++FUses;
      return;
    }
  }
  Drawn& entry = Slot(FDrawn, DrawnEntries);
  // Has to be taken before the renderer runs, which overwrites these pixels; they are what a later
  // draw is compared with.
  ReadRows(surface, area, bpp, entry.Before);
  FRenderer.DrawText(surface, clip, x, y, text, font);
  ReadRows(surface, area, bpp, entry.After);
  entry.Text = text;
  entry.Font = font;
  entry.X = x;
  entry.Y = y;
  entry.Area = area;
  entry.BytesPerPixel = bpp;
  entry.LastUse = ++FUses;
}

TextExtent TTextCache::MeasureText(const UnicodeString& text, const FontDescription& font) {
  std::lock_guard guard(FLock);
  for (Measured& entry : FMeasured) {
    if (entry.Text == text && entry.Font == font) {
      entry.LastUse = ++FUses;
      return entry.Extent;
    }
  }
  Measured& entry = Slot(FMeasured, MeasuredEntries);
  entry.Text = text;
  entry.Font = font;
  entry.Extent = FRenderer.MeasureText(text, font);
  entry.LastUse = ++FUses;
  // Returned by value, so the caller's result does not depend on the entry staying in the cache.
  return entry.Extent;
}
