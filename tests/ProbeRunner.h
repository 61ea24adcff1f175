#pragma once
// Test fixture: copies of a probe program with a resource container of the test's choosing
// appended, run as child processes in a temporary folder of their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ResourceContainer.h"
#include "tests/support/TestSupport.h"  // ReadBytes, WriteBytes

struct RunResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
};

class ProbeRunner {
 public:
  ProbeRunner();   // makes the temporary folder
  ~ProbeRunner();  // removes it

  const std::filesystem::path& Dir() const { return FDir; }
  // A copy of the probe named `name`, with `entries` appended as its container (none: no
  // container at all).
  std::filesystem::path MakeProbe(const std::string& name,
                                  const std::vector<ResourceEntry>& entries) const;
  // A copy holding `pack` as RCDATA 1.
  std::filesystem::path MakeProbeWithPack(const std::string& name,
                                          const std::vector<std::uint8_t>& pack) const;
  static RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args);

 private:
  std::filesystem::path FDir;
};

