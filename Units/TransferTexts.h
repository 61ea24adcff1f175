#pragma once
// The size, percentage and speed texts of a transfer, in decimal units
// (1 KB = 1,000 bytes, 1 MB = 1,000,000 bytes, 1 GB = 1,000,000,000 bytes).

#include <cstdint>

#include "vcl/UnicodeString.h"

// The manifest fetch: "12.3 MB of 45.6 MB", the buffer's length against the total bar's
// maximum.
UnicodeString ManifestSizeText(std::uint64_t length, std::uint64_t maximum);

// A download phase: "12 MB of 340 MB (3%)". Each amount is in MB up to 1,000,000,000 bytes
// and in GB with one decimal above. With nothing expected the percentage is 100: every
// expected byte is there.
UnicodeString DownloadSizeText(std::uint64_t received, std::uint64_t expected);

// "999 B/s", "1 KB/s", "1.0 MB/s": below 1000 bytes per second, below 1,000,000, above.
UnicodeString SpeedText(double bytesPerSecond);

// Bytes per second over `ticks` of a counter running at `frequency` ticks per second; false
// when no time has passed (or the counter is broken), so that there is no rate to show.
bool TransferSpeed(std::uint64_t bytes, std::int64_t ticks, std::int64_t frequency,
                   double& bytesPerSecond);
