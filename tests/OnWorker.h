#pragma once
// Runs a piece of update-thread work on a thread of its own while the main thread waits and
// serves the window calls it makes (Synchronize, Queue); an exception raised there is
// raised again here.

#include <exception>
#include <functional>
#include <utility>

#include "vcl/TThread.h"

class TWorkRunner : public TThread {
 public:
  explicit TWorkRunner(std::function<void()> body)
      : TThread(true, "update-test"), FBody(std::move(body)) {}
  ~TWorkRunner() override { TerminateAndWait(); }

 protected:
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

inline void OnWorker(std::function<void()> body) {
  TWorkRunner runner(std::move(body));
  runner.Start();
  runner.WaitFor();
  if (runner.FatalException()) std::rethrow_exception(runner.FatalException());
}
