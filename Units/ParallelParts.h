#pragma once
// Work split into parts that several threads take at once: the calling thread and threads of
// its own, named so that a debugger shows whose they are. Each thread takes the next part
// that nobody has taken until none is left, so a thread that starts late or that other
// programs hold up takes fewer parts instead of holding up the rest.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Runs `work(part)` for every part in [0, parts) on up to `threads` threads, the calling one
// among them, and returns when all parts have finished; parts must not depend on one another.
// What a part raises is raised again here once all have finished (of several, the lowest
// part's). When no thread can be started, the calling thread takes every part.
void RunParts(std::size_t parts, std::size_t threads, const char* threadName,
              const std::function<void(std::size_t part)>& work);

// The number of threads for `items` items of which each thread should have at least
// `minimumPerThread`: at most one a logical processor, and at least one.
std::size_t ThreadCount(std::size_t items, std::size_t minimumPerThread);

// The first item of `part` when `items` items are split into `parts` parts of nearly equal
// size; the part's end is the first item of the next part.
constexpr std::size_t PartBegin(std::size_t items, std::size_t parts, std::size_t part) {
  return items / parts * part + items % parts * part / parts;
}

// Sorts `items` as std::stable_sort does (equal items keep their order) on up to `threads`
// threads: the items' `parts` parts are sorted each by itself, then neighbouring runs are
// merged pairwise, round after round. `less` must be safe to call from several threads.
template <typename Item, typename Less>
void StableSortInParts(std::vector<Item>& items, std::size_t parts, std::size_t threads,
                       const char* threadName, Less less) {
  const std::size_t count = items.size();
  const auto at = [&](std::vector<Item>& run, std::size_t part) {
    return run.begin() +
           static_cast<std::ptrdiff_t>(PartBegin(count, parts, std::min(part, parts)));
  };
  RunParts(parts, threads, threadName,
           [&](std::size_t part) { std::stable_sort(at(items, part), at(items, part + 1), less); });
  if (parts < 2) return;
  std::vector<Item> merged(count);
  for (std::size_t width = 1; width < parts; width *= 2) {
    // Runs [first, first + width) and [first + width, first + 2 * width) of parts become one.
    RunParts((parts + 2 * width - 1) / (2 * width), threads, threadName, [&](std::size_t pair) {
      const std::size_t first = pair * 2 * width;
      std::merge(at(items, first), at(items, first + width), at(items, first + width),
                 at(items, first + 2 * width), at(merged, first), less);
    });
    items.swap(merged);
  }
}
