// The shell's taskbar list on the Windows back end (platform/Taskbar.h), made on the main thread
// whose COM the event loop initialised. Wine's list is a stub: it answers every call S_OK for
// any window and shows nothing, and these tests run without a display, where no window can be
// made. So the window is a stand-in value, and what is checked is what reaches the system: the
// calls it answers, the handle mapping, and where and when a call made on another thread runs.
// The Wine end-to-end test sees the launcher's own calls on its shadow window.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Taskbar.h"
#include "platform/win32/Win32EventLoop.h"

namespace {

int formStandIn = 0;  // its address is the handle the calls take
const HWND Form = &formStandIn;

struct Lookup {
  HWND window;
  bool onMainThread;
  bool operator==(const Lookup&) const = default;
};
std::vector<Lookup> lookups;

// The form's window as the system knows it; any other handle has none.
std::uintptr_t NativeWindow(HWND window) {
  lookups.push_back({window, IsMainThread()});
  return window == Form ? 0x10010 : 0;
}

class TaskbarList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallWin32EventLoop();
    InitEventLoop();
  }

  void SetUp() override {
    lookups.clear();
    list = CreateSystemTaskbarList(&NativeWindow);
  }

  std::unique_ptr<ITaskbarList3> list;
};

}  // namespace

TEST_F(TaskbarList, IsMadeAndItsCallsReachTheSystemForTheFormsWindow) {
  ASSERT_NE(list, nullptr) << "Wine registers the shell's taskbar list";
  EXPECT_EQ(list->SetProgressState(Form, TBPF_NORMAL), S_OK);
  EXPECT_EQ(list->SetProgressValue(Form, 300000, 1200000), S_OK);
  EXPECT_EQ(list->SetProgressState(Form, TBPF_NOPROGRESS), S_OK);
  // A handle without a window of the system makes no call.
  int other = 0;
  EXPECT_EQ(list->SetProgressValue(&other, 1, 2), S_OK);
  EXPECT_EQ(lookups,
            (std::vector<Lookup>{{Form, true}, {Form, true}, {Form, true}, {&other, true}}));
}

TEST_F(TaskbarList, ACallFromAnotherThreadRunsOnTheMainThreadInItsTurn) {
  ASSERT_NE(list, nullptr);
  HRESULT answer = -1;
  std::thread worker([&] { answer = list->SetProgressValue(Form, 5, 10); });
  worker.join();
  EXPECT_EQ(answer, S_OK) << "answered at once";
  EXPECT_TRUE(lookups.empty()) << "nothing ran on the worker";
  // A call posted after it (as the update thread's next Synchronize is) runs after it.
  PostToMainThread([] { lookups.push_back({nullptr, IsMainThread()}); });
  ProcessPostedCalls();
  EXPECT_EQ(lookups, (std::vector<Lookup>{{Form, true}, {nullptr, true}}));
}

TEST_F(TaskbarList, ACallQueuedForAListThatIsGoneDoesNothing) {
  ASSERT_NE(list, nullptr);
  std::thread worker([&] { list->SetProgressState(Form, TBPF_NORMAL); });
  worker.join();
  list.reset();
  ProcessPostedCalls();
  EXPECT_TRUE(lookups.empty());
}
