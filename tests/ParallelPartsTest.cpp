#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Units/ParallelParts.h"

namespace {

// Items of few distinct keys, so that many are equal and their order after a sort shows
// whether the sort kept it: first the key, then where the item started.
std::vector<std::pair<int, int>> FewKeys(int count) {
  std::vector<std::pair<int, int>> items;
  for (int i = 0; i < count; ++i) items.emplace_back(i * 7919 % 13, i);
  return items;
}

TEST(ParallelParts, StableSortInPartsSortsAsStableSortDoes) {
  const auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
  };
  // Counts of parts that are one, a power of two and not, and more parts than items; on one
  // thread and on fewer threads than parts.
  for (const std::size_t parts : {1u, 2u, 3u, 5u, 8u, 13u}) {
    for (const std::size_t threads : {1u, 4u}) {
      for (const int count : {0, 1, 10, 1000}) {
        SCOPED_TRACE(std::to_string(parts) + " parts on " + std::to_string(threads) + " threads, " +
                     std::to_string(count) + " items");
        std::vector<std::pair<int, int>> expected = FewKeys(count);
        std::stable_sort(expected.begin(), expected.end(), byKey);
        std::vector<std::pair<int, int>> sorted = FewKeys(count);
        StableSortInParts(sorted, parts, threads, "test sort", byKey);
        EXPECT_EQ(sorted, expected);
      }
    }
  }
}

TEST(ParallelParts, EveryPartRunsOnceAndTheLowestPartsErrorComesBack) {
  std::vector<std::atomic<int>> runs(6);
  try {
    RunParts(runs.size(), 3, "test part", [&](std::size_t part) {
      ++runs[part];
      if (part == 2 || part == 4) throw std::runtime_error("part " + std::to_string(part));
    });
    ADD_FAILURE() << "nothing was raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "part 2");
  }
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count, 1);
}

}  // namespace
