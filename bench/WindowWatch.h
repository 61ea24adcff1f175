#pragma once
// The top-level windows of an X display as they are mapped and unmapped, each with the
// process that made it (_NET_WM_PID), seen from a connection of its own on the display that
// DISPLAY names. Kept apart because Xlib's macros clash with other headers.

#include <chrono>
#include <map>
#include <optional>

struct _XDisplay;

class TWindowWatch {
 public:
  using TClock = std::chrono::steady_clock;

  enum class TChange { Mapped, Unmapped };
  struct TEvent {
    TChange change = TChange::Mapped;
    unsigned long window = 0;
    int pid = 0;  // 0 when the window names no process
    TClock::time_point at;  // when the event was read
  };

  // Throws std::runtime_error when the display cannot be opened.
  TWindowWatch();
  ~TWindowWatch();
  TWindowWatch(const TWindowWatch&) = delete;
  TWindowWatch& operator=(const TWindowWatch&) = delete;

  // The next map or unmap of a top-level window, or nothing when none came by `deadline`.
  // A window that is destroyed without an unmap is reported as unmapped.
  std::optional<TEvent> Next(TClock::time_point deadline);
  // Whether the window shows anything at (x, y): the pixel there is not all zero, as a new
  // translucent window is before its first paint. False for a window that is gone.
  bool Painted(unsigned long window, int x, int y);

 private:
  _XDisplay* FDisplay = nullptr;
  std::map<unsigned long, int> FMapped;  // window -> pid
};
