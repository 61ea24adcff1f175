#pragma once
// Test fixture: copies of the pack probe with a resource container of the test's choosing
// appended, in a temporary folder of their own, run as child processes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ResourceContainer.h"
#include "tests/support/TestSupport.h"

class ProbeRunner {
 public:
  ProbeRunner() : FDir("pngpack") {}

  const std::filesystem::path& Dir() const { return FDir.Path(); }
  // A copy of the probe named `name`, with `entries` appended as its container (none: no
  // container at all).
  std::filesystem::path MakeProbe(const std::string& name,
                                  const std::vector<ResourceEntry>& entries) const;
  // A copy holding `pack` as RCDATA 1.
  std::filesystem::path MakeProbeWithPack(const std::string& name,
                                          const std::vector<std::uint8_t>& pack) const;
  static TRunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args);

 private:
  TTempDir FDir;
};
