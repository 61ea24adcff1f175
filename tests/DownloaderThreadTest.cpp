#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "Units/DownloaderThread.h"
#include "tests/support/UpdateWindow.h"
#include "vcl/TApplication.h"
#include "vcl/TForm.h"

namespace {

// Records what the window's taskbar is told.
class TTaskbarDouble : public ITaskbarList3 {
 public:
  HRESULT SetProgressValue(HWND window, std::uint64_t completed, std::uint64_t total) override {
    values.emplace_back(window, completed, total);
    return S_OK;
  }
  HRESULT SetProgressState(HWND, TBPFLAG state) override {
    states.push_back(state);
    return S_OK;
  }
  std::vector<std::tuple<HWND, std::uint64_t, std::uint64_t>> values;
  std::vector<TBPFLAG> states;
};

class DownloaderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every control starts from a value that no step below sets.
    FWindow.fileBar.SetMax(900);
    FWindow.fileBar.SetPosition(90);
    FWindow.totalBar.SetMax(800);
    FWindow.totalBar.SetPosition(80);
    FWindow.statusLabel.SetCaption(u"status");
    FWindow.sizeLabel.SetCaption(u"size");
    FWindow.speedLabel.SetCaption(u"speed");
    FThread = FWindow.Thread();
  }
  // The window's state as one comparable value.
  auto Window() const {
    return std::make_tuple(FWindow.fileBar.Position(), FWindow.fileBar.Max(),
                           FWindow.totalBar.Position(), FWindow.totalBar.Max(),
                           FWindow.statusLabel.Caption(), FWindow.sizeLabel.Caption(),
                           FWindow.speedLabel.Caption());
  }

  TUpdateWindow FWindow;
  std::unique_ptr<TDownloaderThread> FThread;
};

TEST_F(DownloaderThread, ApplyFieldsChangesOnlyWhatIsPendingAndOnlyOnce) {
  const auto before = Window();
  FThread->ApplyFields();
  EXPECT_EQ(Window(), before);

  FThread->fields.SetStatusText(u"Downloading updates list");
  FThread->ApplyFields();
  auto expected = before;
  std::get<4>(expected) = u"Downloading updates list";
  EXPECT_EQ(Window(), expected);

  // Applied values are no longer pending: a second apply leaves a changed window alone.
  FWindow.statusLabel.SetCaption(u"changed meanwhile");
  FThread->ApplyFields();
  EXPECT_EQ(FWindow.statusLabel.Caption(), u"changed meanwhile");

  FThread->fields.SetFilePosition(1)
      .SetFileMax(2)
      .SetTotalPosition(3)
      .SetTotalMax(4)
      .SetStatusText(u"a")
      .SetSizeText(u"b")
      .SetSpeedText(u"c");
  FThread->ApplyFields();
  EXPECT_EQ(Window(),
            std::make_tuple(std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4},
                            UnicodeString(u"a"), UnicodeString(u"b"), UnicodeString(u"c")));
}

TEST_F(DownloaderThread, TheTaskbarSeesTheNewPositionAgainstTheOldMaximum) {
  TTaskbarDouble taskbar;
  FWindow.taskbar = &taskbar;
  TForm* mainForm = nullptr;
  Application->CreateForm(mainForm);
  FThread->fields.SetTotalPosition(5000000000).SetTotalMax(6000000000);
  FThread->ApplyFields();
  ASSERT_EQ(taskbar.values.size(), 1u);
  EXPECT_EQ(taskbar.values[0],
            std::make_tuple(mainForm->Handle(), std::uint64_t{5000000000}, std::uint64_t{800}));
  EXPECT_EQ(FWindow.totalBar.Max(), 6000000000);

  // Only the position tells the taskbar anything.
  FThread->fields.SetTotalMax(10).SetFilePosition(1);
  FThread->ApplyFields();
  EXPECT_EQ(taskbar.values.size(), 1u);

  Application->DestroyForms();

  // Without a taskbar interface the bars still move.
  FWindow.taskbar = nullptr;
  FThread->fields.SetTotalPosition(7);
  FThread->ApplyFields();
  EXPECT_EQ(FWindow.totalBar.Position(), 7);
  EXPECT_EQ(taskbar.values.size(), 1u);
  EXPECT_TRUE(taskbar.states.empty());
}

TEST_F(DownloaderThread, ApplyButtonsSwitchesBothButtons) {
  for (const bool enabled : {false, true}) {
    FThread->buttonsEnabled = enabled;
    FThread->ApplyButtons();
    EXPECT_EQ(FWindow.startButton.Enabled(), enabled);
    EXPECT_EQ(FWindow.fullCheckButton.Enabled(), enabled);
  }
}

TEST_F(DownloaderThread, StatusAndLabelsFromAnotherThreadReachTheWindowInOrder) {
  // Tag and visibility are handed over without waiting, the texts with a wait; the window
  // must end up with the last of each, in the order they were set.
  class TCaller : public TThread {
   public:
    explicit TCaller(TDownloaderThread& thread) : TThread(true, "caller"), FThread(thread) {}
    ~TCaller() override { TerminateAndWait(); }

   protected:
    void Execute() override {
      FThread.ShowTransferLabels(false);
      FThread.ShowStatus(RowDownloadingList);
      FThread.ShowTransferLabels(true);
      FThread.SetStatusTag(-RowDownloading);
      FThread.fields.SetStatusText(FThread.Row(RowDownloading) + u"a.txt");
      FThread.Apply();
    }

   private:
    TDownloaderThread& FThread;
  };
  FWindow.sizeLabel.SetVisible(false);
  TCaller caller(*FThread);
  caller.Start();
  caller.WaitFor();
  ProcessPostedCalls();
  EXPECT_EQ(FWindow.statusLabel.Tag(), -4);
  EXPECT_EQ(FWindow.statusLabel.Caption(), u"Downloading a.txt");
  EXPECT_TRUE(FWindow.sizeLabel.Visible());
  EXPECT_TRUE(FWindow.speedLabel.Visible());
}

TEST_F(DownloaderThread, ConstructionKeepsItsOwnCopyOfTheSettings) {
  DownloadSettings settings = FWindow.Settings("https://example.test/updates/");
  settings.fullCheck = true;
  auto thread = std::make_unique<TDownloaderThread>(true, settings, &FWindow.taskbar,
                                                    &FWindow.storedTimestamp);
  settings.baseUrl.clear();  // the window's record may go
  EXPECT_EQ(thread->settings.baseUrl, u"https://example.test/updates/");
  EXPECT_TRUE(thread->settings.fullCheck);
  EXPECT_EQ(thread->taskbar, &FWindow.taskbar);
  EXPECT_EQ(thread->storedTimestamp, &FWindow.storedTimestamp);
  EXPECT_EQ(thread->current, nullptr);
  EXPECT_GT(thread->counterFrequency, 0);
  EXPECT_FALSE(thread->outFile.IsValid());
  EXPECT_EQ(thread->Row(4), u"Downloading ");
  EXPECT_EQ(thread->Row(18), u"");
  thread->Start();
  thread.reset();  // waits for the run
}

TEST(DownloaderThreadDeathTest, ABaseUrlWithoutTheFinalSlashEndsTheProcess) {
  // Forked at the statement, so the child writes the log this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const char* url : {"", "http://127.0.0.1:8000/updates"}) {
    SCOPED_TRACE(url);
    TUpdateWindow window;
    const auto log = window.Work() / "refusal.log";
    setenv("LAUNCHER_MSGBOX_LOG", log.c_str(), 1);
    EXPECT_EXIT(window.Thread(url), ::testing::ExitedWithCode(1), "");
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "{\"caption\":\"Error\",\"text\":\"Address is not ending with \\\"/\\\"! (Did you "
              "use Packsmith?)\",\"flags\":16}");
  }
}

}  // namespace
