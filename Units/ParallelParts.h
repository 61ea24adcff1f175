#pragma once
// Work split into parts that run at once: the first part on the calling thread, every other
// on a thread of its own, named so that a debugger shows whose it is.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Runs `work(part)` for every part in [0, parts) and returns when all of them have finished;
// parts must not depend on one another. What a part raises is raised again here once all
// have finished (of several, the lowest part's). When no thread can be started, the parts
// left run on the calling thread, one after the other.
void RunParts(std::size_t parts, const char* threadName,
              const std::function<void(std::size_t part)>& work);

// The number of parts for `items` items of which each part should have at least
// `minimumPerPart`: at most one part a logical processor, and at least one.
std::size_t PartCount(std::size_t items, std::size_t minimumPerPart);

// The first item of `part` when `items` items are split into `parts` parts of nearly equal
// size; the part's end is the first item of the next part.
constexpr std::size_t PartBegin(std::size_t items, std::size_t parts, std::size_t part) {
  return items / parts * part + items % parts * part / parts;
}

// Sorts `items` as std::stable_sort does (equal items keep their order), in `parts` parts:
// each part is sorted on a thread of its own, then neighbouring runs are merged pairwise, the
// merges of a round at once. `less` must be safe to call from several threads.
template <typename Item, typename Less>
void StableSortInParts(std::vector<Item>& items, std::size_t parts, const char* threadName,
                       Less less) {
  const std::size_t count = items.size();
  const auto at = [&](std::vector<Item>& run, std::size_t part) {
    return run.begin() +
           static_cast<std::ptrdiff_t>(PartBegin(count, parts, std::min(part, parts)));
  };
  RunParts(parts, threadName,
           [&](std::size_t part) { std::stable_sort(at(items, part), at(items, part + 1), less); });
  if (parts < 2) return;
  std::vector<Item> merged(count);
  for (std::size_t width = 1; width < parts; width *= 2) {
    // Runs [first, first + width) and [first + width, first + 2 * width) of parts become one.
    RunParts((parts + 2 * width - 1) / (2 * width), threadName, [&](std::size_t pair) {
      const std::size_t first = pair * 2 * width;
      std::merge(at(items, first), at(items, first + width), at(items, first + width),
                 at(items, first + 2 * width), at(merged, first), less);
    });
    items.swap(merged);
  }
}
