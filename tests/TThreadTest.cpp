#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/MainLoop.h"
#include "vcl/Exception.h"
#include "vcl/TMutex.h"
#include "vcl/TThread.h"

namespace {

using namespace std::chrono_literals;

// A thread whose body is given by the test.
class TLambdaThread : public TThread {
 public:
  TLambdaThread(bool createSuspended, std::function<void(TLambdaThread&)> body,
                std::string name = "test thread")
      : TThread(createSuspended, std::move(name)), FBody(std::move(body)) {
    AfterConstruction();
  }
  ~TLambdaThread() override { TerminateAndWait(); }
  using TThread::Terminated;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TLambdaThread&)> FBody;
};

class Thread : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadlessEventLoop(); }
};

TEST_F(Thread, SynchronizeRunsOnTheMainThreadAndCarriesItsExceptionBack) {
  bool ranOnMain = false;
  UnicodeString caught;
  TLambdaThread thread(true, [&](TLambdaThread&) {
    TThread::Synchronize([&] { ranOnMain = IsMainThread(); });
    try {
      TThread::Synchronize([] { throw Exception(u"raised on the main thread"); });
    } catch (const Exception& error) {
      caught = error.Message();
    }
    TThread::Queue([] { QuitEventLoop(); });
  });
  thread.Start();
  ASSERT_TRUE(RunEventLoopWithWatchdog());
  thread.WaitFor();
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(caught, u"raised on the main thread");
  EXPECT_FALSE(thread.FatalException());
}

TEST_F(Thread, QueueDoesNotWaitForTheMainThread) {
  std::promise<void> queued;
  bool ran = false;
  TLambdaThread thread(false, [&](TLambdaThread&) {
    TThread::Queue([&] { ran = true; });
    queued.set_value();
  });
  // The main thread serves nothing until the thread says Queue has returned.
  ASSERT_EQ(queued.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(ran);
  thread.WaitFor();
  ProcessPostedCalls();
  EXPECT_TRUE(ran);
}

TEST_F(Thread, DestroyingOnTheMainThreadServesSynchronizeUntilTheThreadEnds) {
  // The thread keeps synchronizing until it is asked to stop; the main thread destroys it
  // without ever running the loop, so only the destructor's wait can serve those calls.
  std::atomic<int> calls{0};
  std::promise<void> first;
  auto thread = std::make_unique<TLambdaThread>(false, [&](TLambdaThread& self) {
    TThread::Synchronize([&] { first.set_value(); });
    while (!self.Terminated()) TThread::Synchronize([&] { ++calls; });
    // One more after the stop request, while the owner is already inside the destructor.
    TThread::Synchronize([&] { ++calls; });
  });
  std::future<void> started = first.get_future();
  while (started.wait_for(1ms) != std::future_status::ready) ProcessPostedCalls();
  thread.reset();
  EXPECT_GE(calls.load(), 1);
}

TEST_F(Thread, MainWaitsForAThreadThatWaitsForWorkersThatSynchronize) {
  // The update thread's shape: it waits for workers that reach the main thread, while the
  // main thread itself waits for the update thread.
  std::atomic<int> synchronized{0};
  TLambdaThread outer(true, [&](TLambdaThread&) {
    std::vector<std::unique_ptr<TLambdaThread>> workers;
    for (int i = 0; i < 4; ++i) {
      workers.push_back(std::make_unique<TLambdaThread>(false, [&](TLambdaThread&) {
        for (int k = 0; k < 20; ++k) TThread::Synchronize([&] { ++synchronized; });
      }));
    }
    for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)->WaitFor();
  });
  outer.Start();
  outer.WaitFor();
  EXPECT_TRUE(outer.Finished());
  EXPECT_EQ(synchronized.load(), 80);
}

TEST_F(Thread, LifecycleNameAndEscapedException) {
  // Never started: waiting and destruction return at once.
  {
    TLambdaThread idle(true, [](TLambdaThread&) { FAIL() << "a suspended thread ran"; });
    idle.WaitFor();
    EXPECT_FALSE(idle.Finished());
  }

  std::string name;
  TLambdaThread named(
      true,
      [&](TLambdaThread&) {
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        throw std::runtime_error("escaped");
      },
      "a name longer than fifteen bytes");
  named.Start();
  named.Start();  // a second start does nothing
  named.WaitFor();
  EXPECT_EQ(name, "a name longer t");
  ASSERT_TRUE(named.FatalException());
  EXPECT_THROW(std::rethrow_exception(named.FatalException()), std::runtime_error);

  bool refused = false;
  TLambdaThread self(false, [&](TLambdaThread& me) {
    try {
      me.WaitFor();
    } catch (const Exception&) {
      refused = true;
    }
  });
  self.WaitFor();
  EXPECT_TRUE(refused);
}

TEST(Mutex, OwnerMayReacquireOthersWait) {
  TMutex mutex(true);  // owned by this thread from the start
  mutex.Acquire();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    std::lock_guard guard(mutex);
    entered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(entered.load());
  mutex.Release();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered.load());  // still held once
  mutex.Release();
  other.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
