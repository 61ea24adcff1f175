#pragma once
// What the benchmarks that time whole commands share: the wall time of a piece of work, the
// median of rounds, and a shell command that must succeed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `command` with /bin/sh; a failure ends the benchmark with exit code 1.
inline void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "benchmark: failed: %s\n", command.c_str());
    std::exit(1);
  }
}
