#pragma once
// A launcher binary opened for editing: the program's bytes and its resources. A Linux
// program keeps them in the container appended to it; a Windows program (a PE image, told by
// its headers) in its resource section (PeResources.h). Only a launcher is opened: a program
// that carries the resource reader's mark (ResourceContainer.h); any other file is refused
// untouched. Saving writes the program with its resources (no container when there are no
// entries) to a temporary file beside the target that is renamed over it, so the target is
// replaced whole or left as it was; the result keeps the source file's mode bits.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PeResources.h"
#include "platform/ResourceContainer.h"

class TLauncherBinary {
 public:
  // Raises TToolError for a file that cannot be read, is not a launcher, or whose container
  // is corrupt.
  explicit TLauncherBinary(const std::string& path);

  // A Windows program (a PE image), whose resources the system's own calls read.
  bool IsWindowsProgram() const { return FPe.has_value(); }
  ResourceContainer& Resources() { return FPe ? FPe->Resources() : FResources; }
  const ResourceContainer& Resources() const { return FPe ? FPe->Resources() : FResources; }
  void Save(const std::string& path) const;

 private:
  std::string FPath;
  std::vector<std::uint8_t> FProgram;  // a PE image whole, else the bytes before the container
  ResourceContainer FResources;
  std::optional<TPeResources> FPe;  // set for a PE image
  mode_t FMode = 0755;
};

// Every byte of a file; raises TToolError naming the path and the reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path);
// Replaces `path` by `bytes` through a temporary file and a rename; mode `mode`.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         mode_t mode);
