/*
 * Holds the size and modification time of each path plus the highest stamp, and carries them to
 * and from a small text file. Load starts from empty and stops at the first line it cannot accept;
 * Save writes the same form, with the stamp as raw bits so that it returns exactly.
 */
#include "PublishCache.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

constexpr char Header[] = "publish-cache 1";

bool ParseInt(const std::string& text, std::int64_t& value) {
  try {
    std::size_t used = 0;
    value = std::stoll(text, &used);
    // stoll stops at the first character that is no digit: "12x" uses 2 of 3 characters and is
    // refused. Empty or overflowing text throws instead.
    return used == text.size() && !text.empty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void TPublishCache::Load(const std::string& file) {
  FEntries.clear();
  FHighWater = 0.0;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != Header) return;
  if (!std::getline(in, line) || line.rfind("highwater ", 0) != 0) return;
  try {
    std::size_t used = 0;
    const std::string digits = line.substr(10);
    const std::uint64_t bits = std::stoull(digits, &used, 16);
    if (used != digits.size()) return;
    FHighWater = 0.0;
    // Raised from zero, not assigned, so a NaN or negative bit pattern fails the comparison and
    // leaves zero.
    RaiseHighWater(std::bit_cast<double>(bits));
  } catch (const std::exception&) {
    return;
  }
  while (std::getline(in, line)) {
    const std::size_t first = line.find('\t');
    // A missing first tab is passed on as npos, so testing `second` covers both. The path is all
    // that follows the second tab.
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    SourceState state;
    if (second == std::string::npos || !ParseInt(line.substr(0, first), state.size) ||
        !ParseInt(line.substr(first + 1, second - first - 1), state.mtimeNs)) {
      // FHighWater stays as read: losing entries costs only work, but new stamps must still lie
      // above the old ones.
      FEntries.clear();  // a damaged cache is no cache
      return;
    }
    FEntries[line.substr(second + 1)] = state;
  }
}

void TPublishCache::Save(const std::string& file) const {
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    char highWater[32];
    std::snprintf(highWater, sizeof highWater, "%016llX",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(FHighWater)));
    out << Header << "\nhighwater " << highWater << "\n";
    for (const auto& [path, state] : FEntries) {
      out << state.size << '\t' << state.mtimeNs << '\t' << path << '\n';
    }
    // Pushes out buffered bytes so that the check below sees a full disk before the rename
    // replaces the old cache.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + file);
  }
}

// The pointer refers into FEntries: Clear and Load invalidate it, while adding other paths does
// not.
const SourceState* TPublishCache::Find(const std::string& path) const {
  const auto it = FEntries.find(path);
  return it == FEntries.end() ? nullptr : &it->second;
}
