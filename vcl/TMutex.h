#pragma once
// A mutex of the class library: recursive, so its owner may acquire it again, and usable
// with std::lock_guard. `initialOwner` makes the creating thread its first owner.

#include <mutex>

class TMutex {
 public:
  explicit TMutex(bool initialOwner = false);
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Acquire() { FMutex.lock(); }
  void Release() { FMutex.unlock(); }
  void lock() { Acquire(); }
  void unlock() { Release(); }

 private:
  std::recursive_mutex FMutex;
};
