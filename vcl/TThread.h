#pragma once
// A thread of the class library: `Execute` runs on a std::thread of its own.
//
// Lifecycle: created (suspended, or started by AfterConstruction) -> started by Start ->
// running Execute -> finished. An exception that escapes Execute ends the thread and is
// kept in FatalException. The object is never freed by its thread; its owner destroys it.
//
// The thread reaches the main thread through Synchronize (blocks until the main thread has
// run the call; an exception raised there is raised again in the caller) and Queue (does
// not wait). WaitFor and the destructor, on the main thread, keep serving posted calls while
// they wait, so a thread blocked in Synchronize while its owner waits for it still finishes.
//
// C++ builds a base before its derived parts, so the base constructor cannot start a thread
// whose Execute does not exist yet: a class created with createSuspended = false calls
// AfterConstruction as the last step of its own constructor, and a class whose Execute uses
// its own members calls TerminateAndWait first in its destructor.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TThread {
 public:
  // `name` is the thread's name for debuggers (at most 15 bytes are kept).
  explicit TThread(bool createSuspended, std::string name = "TThread");
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Asks a running thread to terminate and waits until Execute has returned.
  virtual ~TThread();

  // Starts a thread that was not started yet when not created suspended.
  void AfterConstruction();
  // Starts a suspended thread; a second call does nothing.
  void Start();
  // Asks Execute to stop: sets Terminated, which Execute looks at when it sees fit.
  void Terminate();
  bool Terminated() const;
  bool Finished() const;
  // Waits until Execute has returned; at once for a thread that was never started.
  // Raises Exception when called from the thread itself.
  void WaitFor();
  // The exception that escaped Execute, or null.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Runs `method` on the main thread and waits for it; on the main thread it runs at once.
  static void Synchronize(const std::function<void()>& method);
  // Hands `method` to the main thread without waiting. An exception raised by it is shown
  // through the application's exception display.
  static void Queue(std::function<void()> method);

 protected:
  virtual void Execute() = 0;
  void TerminateAndWait();

 private:
  void Run();

  std::string FName;
  bool FCreateSuspended;
  bool FStarted = false;
  mutable std::mutex FLock;  // guards FStarted, FThreadId and FFinished
  std::mutex FJoinLock;      // one joiner at a time
  bool FFinished = false;
  std::atomic<bool> FTerminated{false};
  std::exception_ptr FFatalException;
  std::thread FThread;
  std::thread::id FThreadId;  // kept apart from FThread, which a join clears
};
