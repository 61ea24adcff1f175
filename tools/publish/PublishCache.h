#pragma once
// What the last publish saw of each game file, kept beside files.xml in the server tree as
// ".publish-cache", so that a second run compresses only the files that changed.
//
// Text, one record a line after a header:
//   publish-cache 1
//   highwater <16 hexadecimal digits: the bits of the largest stamp ever published>
//   <source size> <TAB> <modification time in ns since the epoch> <TAB> <manifest path, UTF-8>
// The hash, the .bz2 size and the stamp of a file are not repeated here: files.xml holds them.
// An unreadable or foreign cache is treated as empty, which costs time but never correctness.

#include <cstdint>
#include <string>
#include <unordered_map>

struct SourceState {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const SourceState&) const = default;
};

class TPublishCache {
 public:
  void Load(const std::string& file);
  // Writes through a temporary file and a rename, so a crash leaves the old cache whole.
  void Save(const std::string& file) const;

  const SourceState* Find(const std::string& path) const;
  void Put(const std::string& path, SourceState state) { FEntries[path] = state; }
  void Clear() { FEntries.clear(); }

  // The largest stamp ever written to files.xml, including files removed since.
  double HighWater() const { return FHighWater; }
  void RaiseHighWater(double stamp) {
    if (stamp > FHighWater) FHighWater = stamp;
  }

 private:
  std::unordered_map<std::string, SourceState> FEntries;
  double FHighWater = 0.0;
};
