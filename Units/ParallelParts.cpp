#include "ParallelParts.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/SystemInfo.h"

void RunParts(std::size_t parts, const char* threadName,
              const std::function<void(std::size_t part)>& work) {
  std::vector<std::thread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  std::size_t part = 1;
  try {
    for (; part < parts; ++part) {
      threads.emplace_back([&work, threadName, part] {
        pthread_setname_np(pthread_self(), threadName);
        work(part);
      });
    }
  } catch (const std::system_error&) {
    for (; part < parts; ++part) work(part);
  }
  if (parts > 0) work(0);
  for (std::thread& thread : threads) thread.join();
}

std::size_t PartCount(std::size_t items, std::size_t minimumPerPart) {
  const std::size_t processors = std::max(1u, GetLogicalProcessorCount());
  return std::clamp<std::size_t>(items / std::max<std::size_t>(minimumPerPart, 1), 1, processors);
}
