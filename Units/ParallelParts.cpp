#include "ParallelParts.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/SystemInfo.h"

void RunParts(std::size_t parts, const char* threadName,
              const std::function<void(std::size_t part)>& work) {
  std::vector<std::exception_ptr> errors(parts);
  const auto run = [&work, &errors](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  std::size_t part = 1;
  try {
    for (; part < parts; ++part) {
      threads.emplace_back([&run, threadName, part] {
        pthread_setname_np(pthread_self(), threadName);
        run(part);
      });
    }
  } catch (const std::system_error&) {
    for (; part < parts; ++part) run(part);
  }
  if (parts > 0) run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

std::size_t PartCount(std::size_t items, std::size_t minimumPerPart) {
  const std::size_t processors = std::max(1u, GetLogicalProcessorCount());
  return std::clamp<std::size_t>(items / std::max<std::size_t>(minimumPerPart, 1), 1, processors);
}
