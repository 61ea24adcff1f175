// Real transfers from the reference update server through the stream writer, performed on
// a thread of their own while the main thread serves the window calls.

#include <gtest/gtest.h>

#include "Units/Settings.h"
#include "Units/Transfer.h"
#include "platform/SystemInfo.h"
#include "vcl/BidiLine.h"
#include "tests/OnWorker.h"
#include "tests/support/Http.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/UpdateHarness.h"

namespace {

class TransferServer : public ::testing::Test {
 protected:
  void SetUp() override { NewRun(FHarness.Settings()); }
  // A run with its shared transfer handle, as Perform makes it.
  void NewRun(const DownloadSettings& settings) {
    FRun = FHarness.Run(settings);
    FRun->transferHandle = curl_easy_init();
    ASSERT_NE(FRun->transferHandle, nullptr);
  }

  // The work list of `files` with its end marker, published in the tree.
  std::vector<File> Publish(const std::vector<TreeFile>& files) {
    FTree.Publish(files);
    std::vector<File> list;
    for (const auto& file : files) {
      list.emplace_back(false, false, Utf8ToUnicode(file.path),
                        Utf8ToUnicode(TServerTree::Md5Hex(file.content)),
                        static_cast<std::int64_t>(TServerTree::Compress(file.content).size()), 1.0);
    }
    list.emplace_back();
    return list;
  }
  void Begin(std::vector<File>& list) {
    FRun->Writer().Begin(list.data());
    FRun->expected = 0;
    for (const auto& file : list) FRun->expected += static_cast<std::uint64_t>(file.size);
    FRun->startCounter = QueryPerformanceCounter();
  }
  // One GET on a handle of its own, as a large file is fetched.
  CURLcode Get(const std::string& url) {
    CURLcode result = CURLE_OK;
    OnWorker([&] {
      CURL* handle = curl_easy_init();
      SetLargeFileRequestOptions(handle, *FRun, url);
      result = PerformTransfer(handle, *FRun);
      curl_easy_cleanup(handle);
    });
    return result;
  }

  TUpdateHarness FHarness;
  TServerTree FTree;
  std::unique_ptr<TUpdateServer> FServer;
  std::unique_ptr<TUpdateRun> FRun;
};

TEST_F(TransferServer, ABatchOfTwoStreamsWritesTwoCheckedFilesAndShowsTheThird) {
  auto list = Publish(
      {{"one.txt", Letters(1, 3000)}, {"two.txt", Letters(2, 5000)}, {"three.txt", Letters(3, 100)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  NewRun(FHarness.Settings(FServer->BaseUrl()));
  Begin(list);
  const std::string body = BatchBody({"one.txt.bz2", "two.txt.bz2"});
  CURLcode result = CURLE_OK;
  OnWorker([&] {
    SetBatchRequestOptions(*FRun);
    curl_easy_setopt(FRun->transferHandle, CURLOPT_POSTFIELDS, body.c_str());
    FRun->Writer().BeginTransfer(&list[1]);
    result = PerformTransfer(FRun->transferHandle, *FRun);
  });
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_TRUE(FRun->Writer().TransferComplete());
  EXPECT_EQ(FHarness.Read("one.txt"), Letters(1, 3000));
  EXPECT_EQ(FHarness.Read("two.txt"), Letters(2, 5000));
  EXPECT_EQ(FRun->Writer().Current(), &list[2]);
  EXPECT_FALSE(FHarness.Exists("three.txt"));
  EXPECT_EQ(FHarness.window.statusText, u"Downloading " + IsolateLeftToRight(u"three.txt"));
  EXPECT_TRUE(FHarness.Boxes().empty());
}

TEST_F(TransferServer, AStreamEndingWithItsTransferContinuesInTheNext) {
  auto list = Publish({{"a.bin", Letters(4, 70000)}, {"b.bin", Letters(5, 40000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  Begin(list);
  FRun->Writer().BeginTransfer(&list[0]);
  ASSERT_EQ(Get(FServer->BaseUrl() + "a.bin.bz2"), CURLE_OK);
  EXPECT_EQ(FHarness.Read("a.bin"), Letters(4, 70000));
  EXPECT_EQ(FRun->Writer().Current(), &list[1]);  // b.bin is next, its file not made yet
  EXPECT_FALSE(FHarness.Exists("b.bin"));
  FRun->Writer().BeginTransfer(&list[1]);
  ASSERT_EQ(Get(FServer->BaseUrl() + "b.bin.bz2"), CURLE_OK);
  EXPECT_EQ(FHarness.Read("b.bin"), Letters(5, 40000));
  EXPECT_EQ(FRun->Writer().Current(), &list.back());
  EXPECT_EQ(FRun->Writer().Received(), FRun->expected);
  EXPECT_EQ(FHarness.window.totalBar.position, static_cast<std::int64_t>(FRun->expected));
  EXPECT_TRUE(FHarness.Boxes().empty());
}

TEST_F(TransferServer, TheLauncherAsFirstRecordArrivesAsNew) {
  const std::string self = UnicodeToUtf8(LauncherFileName());
  auto list = Publish({{self, Letters(6, 2000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  Begin(list);
  FRun->url = FServer->BaseUrl() + self + ".bz2";
  CURLcode result = CURLE_OK;
  OnWorker([&] {
    SetSelfRequestOptions(*FRun);
    result = PerformTransfer(FRun->transferHandle, *FRun);
  });
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_EQ(FHarness.Read(self + ".new"), Letters(6, 2000));
  EXPECT_FALSE(FHarness.Exists(self));
}

// No fault touches the older file; an error status never reaches the decompressor.
TEST_F(TransferServer, FaultyRepliesFailTheTransferAndKeepTheOlderFile) {
  struct Case {
    const char* prefix;
    CURLcode result;
    const char* reply;  // the writer's server reply afterwards; null: none
    const char* box;    // the start of the one box's caption and text; null: no box
    long status;        // the reply's status
  };
  const Case cases[] = {
      // A text page instead of bzip2: kept for the caller, no box.
      {"fault/text", CURLE_WRITE_ERROR, "The update server is busy. Please try again later.\n",
       nullptr, 200},
      // An error status fails the transfer itself; its page is never taken as data.
      {"fault/404", CURLE_HTTP_RETURNED_ERROR, nullptr, nullptr, 404},
      {"fault/502", CURLE_HTTP_RETURNED_ERROR, nullptr, nullptr, 502},
      // The connection closed part-way: the transfer itself fails.
      {"fault/cut-300", CURLE_PARTIAL_FILE, nullptr, nullptr, 200},
      // A damaged stream: the decompressor's error code.
      {"fault/corrupt-40", CURLE_WRITE_ERROR, nullptr,
       "{\"caption\":\"BZ_Error: -4\",\"text\":\"data.bin\"", 200},
      // A valid stream of other content: the digest check stops the transfer.
      {"fault/wrong", CURLE_WRITE_ERROR, nullptr,
       "{\"caption\":\"data.bin\",\"text\":\"Hashes mismatch!\",\"flags\":16}", 200},
  };
  auto list = Publish({{"data.bin", Letters(7, 20000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    TUpdateHarness harness;
    WriteText(harness.Work() / "data.bin", "the older copy");
    FRun = harness.Run();
    Begin(list);
    EXPECT_EQ(Get(FServer->BaseUrl(c.prefix) + "data.bin.bz2"), c.result);
    EXPECT_EQ(FRun->Writer().ServerReply(), c.reply ? Utf8ToUnicode(c.reply) : u"");
    EXPECT_EQ(FRun->reply.status, c.status);
    const auto boxes = harness.Boxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
    }
    EXPECT_EQ(FRun->Writer().Current(), &list[0]);  // the file is not counted as delivered
    FRun->Writer().End();
    EXPECT_EQ(harness.Read("data.bin"), "the older copy");
    FRun.reset();  // before its window
  }
}

// A transfer cut part-way goes on with a Range request from the compressed bytes taken,
// into the same decompressor and digest; a server that ignores the Range sends the whole
// file, and the record starts again.
TEST_F(TransferServer, ACutFileGoesOnWhereItsStreamStopped) {
  const std::string content = Letters(8, 200000);
  auto list = Publish({{"data.bin", content}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  for (const char* prefix : {"fault/once-cut-70000", "fault/once-cut-70000+no-range"}) {
    SCOPED_TRACE(prefix);
    TUpdateHarness harness;
    FRun = harness.Run();
    Begin(list);
    const std::string url = FServer->BaseUrl(prefix) + "data.bin.bz2";
    FRun->Writer().BeginTransfer(&list[0]);
    EXPECT_EQ(Get(url), CURLE_PARTIAL_FILE);
    EXPECT_EQ(FRun->Writer().RecordTaken(), 70000u);
    EXPECT_FALSE(harness.Exists("data.bin"));
    FRun->resumeFrom = FRun->Writer().RecordTaken();
    Get(url);
    EXPECT_TRUE(FRun->Writer().TransferComplete());
    EXPECT_EQ(FRun->reply.status, std::string(prefix).ends_with("no-range") ? 200 : 206);
    EXPECT_EQ(harness.Read("data.bin"), content);
    EXPECT_EQ(FRun->Writer().Received(), static_cast<std::uint64_t>(list[0].size));
    EXPECT_TRUE(harness.Boxes().empty());
    FRun.reset();
  }
}

TEST_F(TransferServer, TheManifestFetchSizesTheBarsFromItsLength) {
  Publish({{"x.txt", "x"}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  const std::string manifest = HttpGet(FServer->BaseUrl() + "files.xml").body;
  ASSERT_FALSE(manifest.empty());
  for (const bool withLength : {true, false}) {
    SCOPED_TRACE(withLength);
    FHarness.window.totalBar.max = 77000000;
    FRun->manifestData = std::make_unique<TMemoryStream>();
    FRun->url = FServer->BaseUrl(withLength ? "" : "fault/no-length") + "files.xml";
    FRun->startCounter = QueryPerformanceCounter();
    CURLcode result = CURLE_OK;
    OnWorker([&] {
      SetManifestRequestOptions(*FRun);
      result = PerformTransfer(FRun->transferHandle, *FRun);
      curl_easy_reset(FRun->transferHandle);
    });
    ASSERT_EQ(result, CURLE_OK);
    const auto* bytes = reinterpret_cast<const char*>(FRun->manifestData->Memory());
    EXPECT_EQ(std::string(bytes, manifest.size()), manifest);
    EXPECT_EQ(FRun->manifestData->Size(), static_cast<std::int64_t>(manifest.size()));
    const auto length = static_cast<std::int64_t>(manifest.size());
    EXPECT_EQ(FHarness.window.totalBar.max, withLength ? length : 77000000);
    EXPECT_EQ(FHarness.window.totalBar.position, length);
    EXPECT_EQ(FHarness.window.sizeText, withLength ? u"0.0 MB of 0.0 MB" : u"0.0 MB of 77.0 MB");
  }
}

TEST_F(TransferServer, TheManifestOverHttp2IsSizedByItsLowerCaseLength) {
  // HTTP/2 sends header names in lower case; the TLS switches let the test's self-signed
  // certificate for another host through.
  FTree.WriteManifest(std::string(5000, ' ') + "<files/>");
  HttpsServerOptions options;
  options.certificateHost = "elsewhere.example";
  THttpsServer server(FTree.Root(), options);
  for (const bool skipChecks : {false, true}) {
    SCOPED_TRACE(skipChecks);
    FHarness.window.totalBar.max = 1;
    DownloadSettings settings = FHarness.Settings();
    settings.skipPeerCheck = skipChecks;
    settings.skipHostCheck = skipChecks;
    NewRun(settings);
    FRun->manifestData = std::make_unique<TMemoryStream>();
    FRun->url = server.BaseUrl() + "files.xml";
    CURLcode result = CURLE_OK;
    long version = 0;
    OnWorker([&] {
      SetManifestRequestOptions(*FRun);
      result = PerformTransfer(FRun->transferHandle, *FRun);
      curl_easy_getinfo(FRun->transferHandle, CURLINFO_HTTP_VERSION, &version);
      curl_easy_reset(FRun->transferHandle);
    });
    if (!skipChecks) {
      EXPECT_EQ(result, CURLE_PEER_FAILED_VERIFICATION);
      continue;
    }
    ASSERT_EQ(result, CURLE_OK) << server.Log();
    EXPECT_EQ(version, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ(FRun->manifestData->Size(), 5008);
    EXPECT_EQ(FHarness.window.totalBar.max, 5008);
    EXPECT_EQ(FHarness.window.fileBar.max, 5008);
  }
}

}  // namespace
