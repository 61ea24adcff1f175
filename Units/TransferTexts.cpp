/*
 * Turns byte counts and counter ticks into the short texts a transfer shows, keeping no state
 * between calls. SpeedText takes the rate that TransferSpeed yields, so it is called only after
 * that returned true.
 */
#include "TransferTexts.h"

#include <cstdio>
#include <string>

namespace {

// "%.0lf MB" up to 1,000,000,000 bytes, "%.1lf GB" above.
std::string Amount(std::uint64_t bytes) {
  char text[64];
  // Exactly 1,000,000,000 bytes still reads "1000 MB"; one byte more reads "1.0 GB".
  if (bytes <= 1000000000u) {
    std::snprintf(text, sizeof text, "%.0lf MB", static_cast<double>(bytes) * 0.000001);
  } else {
    std::snprintf(text, sizeof text, "%.1lf GB", static_cast<double>(bytes) * 0.000000001);
  }
  return text;
}

}  // namespace

UnicodeString ManifestSizeText(std::uint64_t length, std::uint64_t maximum) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1lf MB of %.1f MB", static_cast<double>(length) * 0.000001,
                static_cast<double>(maximum) * 0.000001);
  return U(text);
}

UnicodeString DownloadSizeText(std::uint64_t received, std::uint64_t expected) {
  // Integer division rounds down: 999 of 1000 bytes gives 99, not 100.
  const std::uint64_t percent = expected == 0 ? 100 : received * 100 / expected;
  char tail[32];
  std::snprintf(tail, sizeof tail, " (%u%%)", static_cast<unsigned>(percent));
  return U(Amount(received) + " of " + Amount(expected) + tail);
}

UnicodeString SpeedText(double bytesPerSecond) {
  char text[64];
  // The unit is chosen before rounding, so 999.6 reads "1000 B/s".
  if (bytesPerSecond < 1000) {
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  } else if (bytesPerSecond < 1000000) {
    std::snprintf(text, sizeof text, "%.0f KB/s", bytesPerSecond * 0.001);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond * 0.000001);
  }
  return U(text);
}

bool TransferSpeed(std::uint64_t bytes, std::int64_t ticks, std::int64_t frequency,
                   double& bytesPerSecond) {
  // Returning here leaves bytesPerSecond untouched.
  if (ticks <= 0 || frequency <= 0) return false;
  // 5,000,000 bytes in 20,000,000 ticks at 10,000,000 per second take 2 s, giving 2,500,000.
  bytesPerSecond =
      static_cast<double>(bytes) / (static_cast<double>(ticks) / static_cast<double>(frequency));
  return true;
}
