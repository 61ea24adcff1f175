// The update thread and its run's bridge to the window, against the recording window.

#include <gtest/gtest.h>

#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/StatusRow.h"
#include "tests/OnWorker.h"
#include "tests/support/UpdateHarness.h"

namespace {

TEST(UpdateRunBridge, ApplyCarriesOutWhatIsPendingOnce) {
  TUpdateHarness harness;
  auto run = harness.Run();
  run->Apply();
  run->fields.SetStatusText(u"Downloading updates list");
  run->Apply();
  // Applied values are no longer pending: a third apply hands the window nothing.
  run->Apply();
  EXPECT_EQ(harness.window.calls,
            (std::vector<std::string>{"ApplyFields", "ApplyFields status=Downloading updates list",
                                      "ApplyFields"}));
  EXPECT_EQ(harness.window.statusText, u"Downloading updates list");
}

TEST(UpdateRunBridge, CallsFromTheUpdateThreadReachTheWindowInTheirOrder) {
  // Tag and visibility are handed over without waiting, the rows and texts with a wait; the
  // window must see them exactly in the order they were made.
  TUpdateHarness harness;
  auto run = harness.Run();
  OnWorker([&] {
    run->HideTransferLabels();
    run->DisableButtons();
    run->ShowStatus(RowDownloadingList);
    run->ShowTransferLabels();
    run->SetStatusTag(-RowDownloading);
    run->fields.SetStatusText(run->Row(RowDownloading) + u"a.txt").SetFileMax(5);
    run->Apply();
    run->EnableButtons();
  });
  ProcessPostedCalls();
  EXPECT_EQ(harness.window.calls, (std::vector<std::string>{
                                      "TransferLabels hidden",
                                      "ApplyButtons disabled",
                                      "SetStatusTag 8",
                                      "Row 8",
                                      "ApplyFields status=Downloading updates list",
                                      "TransferLabels shown",
                                      "SetStatusTag -4",
                                      "Row 4",
                                      "ApplyFields fileMax status=Downloading a.txt",
                                      "ApplyButtons enabled",
                                  }));
  EXPECT_EQ(harness.window.statusTag, -4);
  EXPECT_TRUE(harness.window.transferLabelsVisible);
  EXPECT_TRUE(harness.window.buttonsEnabled);
}

TEST(DownloaderThread, ConstructionKeepsItsOwnCopyOfTheSettings) {
  TUpdateHarness harness;
  DownloadSettings settings = harness.Settings("https://example.test/updates/");
  settings.fullCheck = true;
  auto thread = std::make_unique<TDownloaderThread>(/*createSuspended=*/true, settings,
                                                    &harness.taskbar, &harness.storedTimestamp);
  settings.baseUrl.clear();  // the window's record may go
  TUpdateRun& run = thread->UpdateRun();
  EXPECT_EQ(run.Settings().baseUrl, u"https://example.test/updates/");
  EXPECT_TRUE(run.Settings().fullCheck);
  EXPECT_EQ(run.Writer().Current(), nullptr);
  EXPECT_GT(run.counterFrequency, 0);
  EXPECT_FALSE(run.Writer().FileOpen());
  EXPECT_EQ(run.Row(4), u"Downloading ");
  EXPECT_EQ(run.Row(24), u"");
  thread->Start();
  thread.reset();  // waits for the run
}

TEST(DownloaderThreadDeathTest, ABaseUrlWithoutTheFinalSlashEndsTheProcess) {
  // Forked at the statement, so the child writes the log this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const char* url : {"", "http://127.0.0.1:8000/updates"}) {
    SCOPED_TRACE(url);
    TUpdateHarness harness;
    const auto log = harness.Work() / "refusal.log";
    setenv("LAUNCHER_MSGBOX_LOG", log.c_str(), 1);
    EXPECT_EXIT(harness.Thread(url), ::testing::ExitedWithCode(1), "");
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "{\"caption\":\"Error\",\"text\":\"Address is not ending with \\\"/\\\"! (Did you "
              "use Packsmith?)\",\"flags\":16}");
  }
}

}  // namespace
