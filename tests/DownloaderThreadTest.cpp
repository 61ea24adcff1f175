// The update thread and its run's bridge to the window, against the recording window.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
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

TEST(UpdateRunBridge, ChunkProgressIsHandedOverWithoutWaitingAndKeepsItsOrder) {
  TUpdateHarness harness;
  auto run = harness.Run();
  // Two chunks' progress while the main thread serves nothing: the update thread goes on,
  // and the window later gets both in one call.
  std::atomic<bool> handedOver{false};
  std::thread update([&] {
    run->fields.SetTotalPosition(1).SetSizeText(u"first");
    run->ApplyProgress();
    run->fields.SetTotalPosition(2).SetFilePosition(2);
    run->ApplyProgress();
    handedOver = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!handedOver && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(handedOver) << "the update thread waited for the main thread";
  while (!handedOver) ProcessPostedCalls();  // a waiting call is served, so the test ends
  update.join();
  EXPECT_TRUE(harness.window.calls.empty());
  ProcessPostedCalls();
  EXPECT_EQ(harness.window.calls,
            (std::vector<std::string>{"ApplyFields filePosition totalPosition size"}));
  EXPECT_EQ(harness.window.totalBar.position, 2);
  EXPECT_EQ(harness.window.sizeText, u"first");

  // A waited apply after handed-over progress reaches the window after it.
  harness.window.calls.clear();
  OnWorker([&] {
    run->fields.SetTotalPosition(3);
    run->ApplyProgress();
    run->fields.SetStatusText(u"Download complete");
    run->Apply();
  });
  EXPECT_EQ(harness.window.calls,
            (std::vector<std::string>{"ApplyFields totalPosition",
                                      "ApplyFields status=Download complete"}));
  EXPECT_EQ(harness.window.totalBar.position, 3);
}

TEST(UpdateRunBridge, ARowIsReadOnceUntilTheRowsAreRefilled) {
  TUpdateHarness harness;
  auto run = harness.Run();
  OnWorker([&] {
    EXPECT_EQ(run->Row(RowDownloading), u"Downloading ");
    EXPECT_EQ(run->Row(RowDownloading), u"Downloading ");
    // A language switch: other rows, and a new generation.
    harness.window.texts.Clear();
    for (int row = 0; row <= RowCaseSensitive; ++row) harness.window.texts.Add(u"Pobieranie ");
    ++harness.window.rowsGeneration;
    EXPECT_EQ(run->Row(RowDownloading), u"Pobieranie ");
  });
  EXPECT_EQ(std::count(harness.window.calls.begin(), harness.window.calls.end(), "Row 4"), 2);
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
