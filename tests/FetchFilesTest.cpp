// The download phase against the reference update server (PHP's built-in server with the
// real download.php), on the update thread with the window calls served by the main thread.
// Manifest sizes are given per record: they decide single requests and batches, while the
// server sends the real streams, which must not be longer than their record's size.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Units/FetchFiles.h"
#include "Units/StatusRow.h"
#include "Units/Transfer.h"
#include "tests/OnWorker.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/UpdateHarness.h"

namespace {

constexpr std::int64_t MiB = 1 << 20;

// Records what the window's taskbar is told.
class TTaskbarDouble : public ITaskbarList3 {
 public:
  HRESULT SetProgressValue(HWND, std::uint64_t, std::uint64_t) override { return S_OK; }
  HRESULT SetProgressState(HWND, TBPFLAG state) override {
    states.push_back(state);
    return S_OK;
  }
  std::vector<TBPFLAG> states;
};

struct Item {
  std::string path;
  std::int64_t size;  // the manifest's size
};

std::string Content(const std::string& path) { return "content of " + path + "\n"; }

class FetchFilesTest : public ::testing::Test {
 protected:
  // Publishes every item but those in `unpublished` and returns the work list of all of
  // them, with its end marker.
  std::vector<File> List(const std::vector<Item>& items,
                         const std::vector<std::string>& unpublished = {}) {
    std::vector<TreeFile> files;
    std::vector<File> list;
    for (const Item& item : items) {
      if (std::find(unpublished.begin(), unpublished.end(), item.path) == unpublished.end())
        files.push_back({item.path, Content(item.path)});
      list.emplace_back(false, false, Utf8ToUnicode(item.path),
                        Utf8ToUnicode(TServerTree::Md5Hex(Content(item.path))), item.size, 1.0);
    }
    FTree.Publish(files);
    if (!list.empty()) list.emplace_back();
    return list;
  }

  // FetchFiles for `list` in a fresh run and window, as the check left it.
  bool Fetch(std::vector<File>& list, const std::string& prefix = {}) {
    FRun.reset();
    FHarness.reset();  // it gives the working folder back first
    FHarness = std::make_unique<TUpdateHarness>();
    FHarness->taskbar = &FTaskbar;
    FRun = FHarness->Run(FServer.BaseUrl(prefix));
    FRun->transferHandle = curl_easy_init();
    EXPECT_NE(FRun->transferHandle, nullptr);
    for (const File& record : list) FRun->expected += static_cast<std::uint64_t>(record.size);
    FLogStart = FServer.Log().size();
    bool result = false;
    OnWorker([&] { result = FetchFiles(*FRun, list); });
    return result;
  }

  // Requests of `method` since the last Fetch, from the server's log.
  int Requests(const std::string& method) const {
    const std::string log = FServer.Log().substr(FLogStart);
    int count = 0;
    for (auto at = log.find("request: " + method + " /"); at != std::string::npos;
         at = log.find("request: " + method + " /", at + 1))
      ++count;
    return count;
  }
  std::string Log() const { return FServer.Log().substr(FLogStart); }

  void ExpectFetched(const std::vector<Item>& items) const {
    for (const Item& item : items) {
      std::string path = item.path;
      std::replace(path.begin(), path.end(), '\\', '/');
      EXPECT_EQ(FHarness->Read(path), Content(item.path)) << item.path;
    }
  }
  void ExpectStatus(int row) const {
    EXPECT_EQ(FHarness->window.statusTag, row);
    EXPECT_EQ(FHarness->window.statusText, FHarness->window.texts[row]);
  }

  // Every request's method and target go to the server's log.
  TScopedEnv FLogRequests{"UPDATE_SERVER_LOG_REQUESTS", "1"};
  TServerTree FTree;
  TUpdateServer FServer{FTree.Root()};
  TTaskbarDouble FTaskbar;
  std::unique_ptr<TUpdateHarness> FHarness;
  std::unique_ptr<TUpdateRun> FRun;
  std::size_t FLogStart = 0;
};

TEST_F(FetchFilesTest, LargeFilesTravelAloneWithTheirPathInTheUrl) {
  const std::vector<Item> items = {
      {"big.bin", LargeFileThreshold + 1},
      {"Data\\My File.txt", 20 * MiB},
  };
  auto list = List(items);
  EXPECT_TRUE(Fetch(list));
  ExpectFetched(items);
  EXPECT_EQ(Requests("GET"), 2) << Log();
  EXPECT_EQ(Requests("POST"), 0) << Log();
  EXPECT_NE(Log().find("request: GET /Data/My%20File.txt.bz2\n"), std::string::npos) << Log();
  ExpectStatus(RowDownloadComplete);
  EXPECT_EQ(FTaskbar.states, std::vector<TBPFLAG>{TBPF_NORMAL});
  EXPECT_TRUE(FHarness->Boxes().empty());
}

TEST_F(FetchFilesTest, SmallFilesGoInBatchesUntilTheirSumPassesTheThreshold) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    int gets;
    int posts;
  };
  const Case cases[] = {
      {"one small file, its item without a separator, in a folder",
       {{"Data\\My File.txt", 1000}},
       0,
       1},
      {"the third of three 8 MiB records crosses the threshold and is part of the batch",
       {{"a", 8 * MiB}, {"b", 8 * MiB}, {"c", 8 * MiB}},
       0,
       1},
      {"the record after the crossing starts the next batch",
       {{"a", 8 * MiB}, {"b", 8 * MiB}, {"c", 8 * MiB}, {"d", 1000}},
       0,
       2},
      {"exactly 9 MiB is small",
       {{"big", LargeFileThreshold + 1}, {"edge", LargeFileThreshold}},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto list = List(c.items);
    EXPECT_TRUE(Fetch(list));
    ExpectFetched(c.items);
    EXPECT_EQ(Requests("GET"), c.gets) << Log();
    EXPECT_EQ(Requests("POST"), c.posts) << Log();
    ExpectStatus(RowDownloadComplete);
    EXPECT_TRUE(FHarness->Boxes().empty());
  }
}

TEST_F(FetchFilesTest, ATextReplyStartsOneNewBatchAtItsRecord) {
  // The first batch breaks off with a text in place of b; the retry from b works.
  const std::vector<Item> items = {{"a", 1000}, {"b", 1000}, {"c", 1000}};
  auto list = List(items);
  EXPECT_TRUE(Fetch(list, "fault/once-batch-text-1"));
  ExpectFetched(items);
  EXPECT_EQ(Requests("POST"), 2) << Log();
  ExpectStatus(RowDownloadComplete);
  EXPECT_TRUE(FHarness->Boxes().empty());

  // c's data is not bzip2 in every reply: the second batch starts at c, fails there again,
  // and the phase gives up with the server's text; the case hint belongs to "Missing" only.
  auto again = List(items);
  FTree.WriteRaw("c.bz2", "not a stream");
  EXPECT_FALSE(Fetch(again));
  EXPECT_EQ(FHarness->Read("a"), Content("a"));
  EXPECT_EQ(FHarness->Read("b"), Content("b"));
  EXPECT_EQ(Requests("POST"), 2) << Log();
  EXPECT_EQ(FHarness->Boxes(),
            std::vector<std::string>{
                "{\"caption\":\"Unable to download...\",\"text\":\"not a stream\",\"flags\":16}"});
  ExpectStatus(RowCouldNotUpdate);
}

TEST_F(FetchFilesTest, AMissingFileIsNamedWithoutItsStreamSuffix) {
  auto list = List({{"a.txt", 1000}, {"Data\\x.txt", 1000}}, {"Data\\x.txt"});
  EXPECT_FALSE(Fetch(list));
  EXPECT_EQ(FHarness->Read("a.txt"), Content("a.txt"));
  EXPECT_EQ(Requests("POST"), 2) << Log();  // the missing file's text is retried once
  EXPECT_EQ(FHarness->Boxes(),
            std::vector<std::string>{"{\"caption\":\"Unable to download...\",\"text\":\"Data\\\\x."
                                     "txt\\nPath is case-sensitive - try to correct it.\","
                                     "\"flags\":16}"});
  ExpectStatus(RowCouldNotUpdate);
}

TEST_F(FetchFilesTest, RepliesThatDoNotCompleteTheirFilesFailThePhase) {
  struct Case {
    const char* what;
    std::vector<Item> items;
    const char* emptyStream;  // published as an empty .bz2 file; null: none
    const char* unpublished;  // not on the server; null: none
    const char* boxText;      // the start of the box's text
  };
  const Case cases[] = {
      {"a large file the server does not have: its path, the status line and the URL",
       {{"gone.bin", 10 * MiB}},
       nullptr,
       "gone.bin",
       "gone.bin\\nHTTP/1.1 404 Not Found\\nhttp://127.0.0.1:"},
      // An empty body with a success status: the single request must not be repeated for
      // ever, nor count as done.
      {"a large file with an empty reply",
       {{"empty.bin", 10 * MiB}},
       "empty.bin",
       nullptr,
       "empty.bin\\nTransferred a partial file\\nhttp://"},
      // A batch reply that ends before its last file's stream: success would claim a file
      // that never arrived.
      {"a batch that ends early",
       {{"a", 1000}, {"empty", 1000}},
       "empty",
       nullptr,
       "empty\\nTransferred a partial file\\nhttp://"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> unpublished;
    if (c.unpublished) unpublished.push_back(c.unpublished);
    auto list = List(c.items, unpublished);
    if (c.emptyStream) FTree.WriteRaw(std::string(c.emptyStream) + ".bz2", "");
    EXPECT_FALSE(Fetch(list));
    const auto boxes = FHarness->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(
                  std::string("{\"caption\":\"Unable to download...\",\"text\":\"") + c.boxText, 0),
              0u)
        << boxes[0];
    ExpectStatus(RowCouldNotUpdate);
    EXPECT_FALSE(FRun->Writer().FileOpen());
  }
}

TEST_F(FetchFilesTest, AnEmptyListIsUpToDateWithoutAnyRequest) {
  std::vector<File> list;
  EXPECT_TRUE(Fetch(list));
  ExpectStatus(RowUpToDate);
  EXPECT_EQ(Requests("GET") + Requests("POST"), 0) << Log();
  EXPECT_TRUE(std::filesystem::is_empty(FHarness->Work()));
  EXPECT_TRUE(FTaskbar.states.empty());
}

// The folders of the listed paths are made parents first; one that cannot be made ends the
// process with exit code 1 after a plain box naming it.
TEST(MakeDirectories, ParentsFirstAndAnOrderlyExitWhenOneCannotBeMade) {
  TTempDir dir("make-directories");
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const auto log = dir.Path() / "boxes.log";
  TScopedEnv logEnv("LAUNCHER_MSGBOX_LOG", log.string());

  std::vector<File> list(3);
  list[0].path = u"A\\B\\C\\f.txt";
  list[1].path = u"A\\g.txt";
  list[2].path = u"top.txt";
  MakeDirectories(list);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "A/B/C"));
  EXPECT_FALSE(std::filesystem::exists(log));

  WriteText(dir.Path() / "blocker", "a file where a folder should be");
  list[2].path = u"blocker\\inner\\h.txt";
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes the box log of this test
  EXPECT_EXIT(MakeDirectories(list), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadText(log),
            "{\"caption\":\"183\",\"text\":\"blocker\\nCannot create a file when that file "
            "already exists.\",\"flags\":0}\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "blocker/inner"));
  std::filesystem::current_path(oldDir);
}

}  // namespace
