#pragma once
// Driving a launcher on a test's own X server, for the end-to-end tests of both programs:
// starting it as a child, waiting for it, moving and pressing the pointer with xdotool, finding
// its windows by their caption and taking screenshots with `import`, which stay in
// <build>/e2e-screenshots for people to look at.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "vcl/TPngImage.h"

// Starts `argv` in `folder` with `env` added; output to `log` (or /dev/null). The child ends
// with this process; its standard streams are files, never the test runner's.
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& folder = ".",
            const std::vector<std::pair<std::string, std::string>>& env = {},
            const std::filesystem::path& log = "/dev/null");

// The exit code once `pid` has ended within `limit`, -1 (and the child killed) otherwise.
int WaitExit(pid_t pid, std::chrono::milliseconds limit);

// The standard output of a tool run to its end.
std::string Tool(const std::vector<std::string>& argv);

// xdotool with `steps` ("mousemove", "120", "80", "click", "1", ...).
void Pointer(const std::vector<std::string>& steps);

struct Geometry {
  int x = -1, y = -1, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

enum class TWindowSearch { All, Mapped };

// The windows captioned exactly `caption`, in the order xdotool lists them: their X ids
// (decimal) or their geometries.
std::vector<std::string> WindowIdsNamed(const std::string& caption,
                                        TWindowSearch search = TWindowSearch::All);
std::vector<Geometry> WindowsNamed(const std::string& caption,
                                   TWindowSearch search = TWindowSearch::All);

// The whole screen, saved as <build>/e2e-screenshots/<name>.png and read back.
TPngImage Screenshot(const std::string& name);

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb At(const TPngImage& image, int x, int y);
