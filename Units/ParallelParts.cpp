/*
 * Shares numbered parts among the caller and its helper threads through one atomic counter, joins
 * the helpers, then raises the first stored error by part number.
 */
#include "ParallelParts.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/SystemInfo.h"

void RunParts(std::size_t parts, std::size_t threads, const char* threadName,
              const std::function<void(std::size_t part)>& work) {
  // One slot for each part lets threads store errors without a lock; they are read only after the
  // joins.
  std::vector<std::exception_ptr> errors(parts);
  std::atomic<std::size_t> next{0};
  const auto takeParts = [&] {
    for (std::size_t part = next++; part < parts; part = next++) {
      try {
        work(part);
      } catch (...) {
        errors[part] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  // The caller counts as one thread: 4 threads for 3 parts give 2 helpers, and 0 parts give none.
  const std::size_t helperCount = std::min(threads, parts) > 1 ? std::min(threads, parts) - 1 : 0;
  helpers.reserve(helperCount);
  try {
    while (helpers.size() < helperCount) {
      helpers.emplace_back([&takeParts, threadName] {
        pthread_setname_np(pthread_self(), threadName);
        takeParts();
      });
    }
  } catch (const std::system_error&) {
    // The threads that did start, and this one, take every part.
  }
  takeParts();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

std::size_t ThreadCount(std::size_t items, std::size_t minimumPerThread) {
  const std::size_t processors = std::max(1u, GetLogicalProcessorCount());
  // With 1000 items and a minimum of 300, this gives 3 threads, or fewer when there are fewer
  // processors.
  return std::clamp<std::size_t>(items / std::max<std::size_t>(minimumPerThread, 1), 1, processors);
}
