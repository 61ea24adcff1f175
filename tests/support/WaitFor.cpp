/*
 * Blocks the calling thread while polling a condition against a steady-clock deadline.
 */
#include <thread>

#include "tests/support/TestSupport.h"

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // With a zero or negative limit this is the only try.
  return condition();
}
