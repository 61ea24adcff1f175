#pragma once
// Work split into parts that run at once: the first part on the calling thread, every other
// on a thread of its own, named so that a debugger shows whose it is.

#include <cstddef>
#include <functional>

// Runs `work(part)` for every part in [0, parts) and returns when all of them have finished.
// `work` must not throw; parts must not depend on one another. When no thread can be started,
// the parts left run on the calling thread, one after the other.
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
