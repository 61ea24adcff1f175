// Real transfers from the reference update server through the stream writer, performed on
// a thread of their own while the main thread serves the window calls.

#include "Units/Transfer.h"

#include "tests/support/Http.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"
#include "platform/SystemInfo.h"
#include "tests/support/UpdateWindow.h"
#include "vcl/TThread.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `body` on a thread and waits for it on the main thread, serving its Synchronize calls.
class TRunner : public TThread {
 public:
  explicit TRunner(std::function<void()> body) : TThread(true, "transfer"), FBody(std::move(body)) {}
  ~TRunner() override { TerminateAndWait(); }

 protected:
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};

void OnWorker(std::function<void()> body) {
  TRunner runner(std::move(body));
  runner.Start();
  runner.WaitFor();
  if (runner.FatalException()) std::rethrow_exception(runner.FatalException());
}

// Letters that hardly compress, so that a stream is about as long as its content.
std::string Sample(unsigned seed, std::size_t length) {
  std::string text;
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1664525u + 1013904223u;
    text += static_cast<char>('a' + (state >> 24) % 26);
  }
  return text;
}

class TransferServer : public ::testing::Test {
 protected:
  void SetUp() override {
    FThread = FWindow.Thread();
    transferHandle = curl_easy_init();
    ASSERT_NE(transferHandle, nullptr);
  }
  void TearDown() override {
    curl_easy_cleanup(transferHandle);
    transferHandle = nullptr;
  }

  // The work list of `files` with its end marker, published in the tree.
  std::vector<File> Publish(const std::vector<TreeFile>& files) {
    FTree.Publish(files);
    std::vector<File> list;
    for (const auto& file : files) {
      list.emplace_back(false, false, Utf8ToUnicode(file.path),
                        Utf8ToUnicode(TServerTree::Md5Hex(file.content)),
                        static_cast<std::int64_t>(TServerTree::Compress(file.content).size()),
                        1.0);
    }
    list.emplace_back();
    return list;
  }
  void Begin(std::vector<File>& list) {
    FThread->current = list.data();
    FThread->received = 0;
    FThread->expected = 0;
    for (const auto& file : list) FThread->expected += static_cast<std::uint64_t>(file.size);
    FThread->startCounter = QueryPerformanceCounter();
  }
  // One GET on a handle of its own, as a large file is fetched.
  CURLcode Get(const std::string& url) {
    CURLcode result = CURLE_OK;
    OnWorker([&] {
      CURL* handle = curl_easy_init();
      SetLargeFileRequestOptions(handle, FThread.get(), url);
      result = PerformTransfer(handle, FThread.get());
      curl_easy_cleanup(handle);
    });
    return result;
  }

  TUpdateWindow FWindow;
  TServerTree FTree;
  std::unique_ptr<TUpdateServer> FServer;
  std::unique_ptr<TDownloaderThread> FThread;
};

TEST_F(TransferServer, ABatchOfTwoStreamsWritesTwoCheckedFilesAndOpensTheThird) {
  auto list = Publish({{"one.txt", Sample(1, 3000)}, {"two.txt", Sample(2, 5000)},
                       {"three.txt", Sample(3, 100)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  Begin(list);
  FThread->settings.baseUrl = Utf8ToUnicode(FServer->BaseUrl());
  const std::string body = BatchBody({"one.txt.bz2", "two.txt.bz2"});
  CURLcode result = CURLE_OK;
  OnWorker([&] {
    SetBatchRequestOptions(FThread.get());
    curl_easy_setopt(transferHandle, CURLOPT_POSTFIELDS, body.c_str());
    result = PerformTransfer(transferHandle, FThread.get());
  });
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_EQ(FWindow.Read("one.txt"), Sample(1, 3000));
  EXPECT_EQ(FWindow.Read("two.txt"), Sample(2, 5000));
  EXPECT_EQ(FThread->current, &list[2]);
  EXPECT_TRUE(FThread->outFile.IsValid());
  EXPECT_EQ(FWindow.statusLabel.Caption(), u"Downloading three.txt");
  EXPECT_TRUE(FWindow.Boxes().empty());
}

TEST_F(TransferServer, AStreamEndingWithItsTransferContinuesInTheNext) {
  auto list = Publish({{"a.bin", Sample(4, 70000)}, {"b.bin", Sample(5, 40000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  Begin(list);
  ASSERT_EQ(Get(FServer->BaseUrl() + "a.bin.bz2"), CURLE_OK);
  EXPECT_EQ(FWindow.Read("a.bin"), Sample(4, 70000));
  EXPECT_EQ(FThread->current, &list[1]);  // b.bin opened when a.bin's stream ended
  EXPECT_TRUE(FWindow.Exists("b.bin"));
  ASSERT_EQ(Get(FServer->BaseUrl() + "b.bin.bz2"), CURLE_OK);
  EXPECT_EQ(FWindow.Read("b.bin"), Sample(5, 40000));
  EXPECT_EQ(FThread->current, &list.back());
  EXPECT_EQ(FThread->received, FThread->expected);
  EXPECT_EQ(FWindow.totalBar.Position(), static_cast<std::int64_t>(FThread->expected));
  EXPECT_TRUE(FWindow.Boxes().empty());
}

TEST_F(TransferServer, TheLauncherAsFirstRecordArrivesAsNew) {
  const std::string self = UnicodeToUtf8(LauncherFileName());
  auto list = Publish({{self, Sample(6, 2000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  Begin(list);
  FThread->url = FServer->BaseUrl() + self + ".bz2";
  CURLcode result = CURLE_OK;
  OnWorker([&] {
    SetSelfRequestOptions(FThread.get());
    result = PerformTransfer(transferHandle, FThread.get());
  });
  EXPECT_EQ(result, CURLE_OK);
  EXPECT_EQ(FWindow.Read(self + ".new"), Sample(6, 2000));
  EXPECT_FALSE(FWindow.Exists(self));
}

TEST_F(TransferServer, FaultyRepliesFailTheTransfer) {
  struct Case {
    const char* prefix;
    CURLcode result;
    const char* reply;  // serverReply afterwards; null: unchanged
    const char* box;    // the start of the one box's caption and text; null: no box
  };
  const Case cases[] = {
      // A text page instead of bzip2: kept for the caller, no box.
      {"fault/text", CURLE_WRITE_ERROR, "The update server is busy. Please try again later.\n",
       nullptr},
      // The connection closed part-way: the transfer itself fails.
      {"fault/cut-300", CURLE_PARTIAL_FILE, nullptr, nullptr},
      // A damaged stream: the decompressor's error code.
      {"fault/corrupt-40", CURLE_WRITE_ERROR, nullptr, "{\"caption\":\"BZ_Error: -4\""},
      // A valid stream of other content: the digest check stops the transfer.
      {"fault/wrong", CURLE_WRITE_ERROR, nullptr,
       "{\"caption\":\"data.bin\",\"text\":\"Hashes mismatch!\",\"flags\":16}"},
  };
  auto list = Publish({{"data.bin", Sample(7, 20000)}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    TUpdateWindow window;
    FThread = window.Thread();
    serverReply = u"before";
    Begin(list);
    EXPECT_EQ(Get(FServer->BaseUrl(c.prefix) + "data.bin.bz2"), c.result);
    EXPECT_EQ(serverReply, c.reply ? Utf8ToUnicode(c.reply) : u"before");
    const auto boxes = window.Boxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
    }
    EXPECT_EQ(FThread->current, &list[0]);  // the file is not counted as delivered
  }
}

TEST_F(TransferServer, TheManifestFetchSizesTheBarsFromItsLength) {
  Publish({{"x.txt", "x"}});
  FServer = std::make_unique<TUpdateServer>(FTree.Root());
  const std::string manifest = HttpGet(FServer->BaseUrl() + "files.xml").body;
  ASSERT_FALSE(manifest.empty());
  for (const bool withLength : {true, false}) {
    SCOPED_TRACE(withLength);
    FWindow.totalBar.SetMax(77000000);
    FThread->manifestData = std::make_unique<TMemoryStream>();
    FThread->url = FServer->BaseUrl(withLength ? "" : "fault/no-length") + "files.xml";
    FThread->startCounter = QueryPerformanceCounter();
    CURLcode result = CURLE_OK;
    OnWorker([&] {
      SetManifestRequestOptions(FThread.get());
      result = PerformTransfer(transferHandle, FThread.get());
      curl_easy_reset(transferHandle);
    });
    ASSERT_EQ(result, CURLE_OK);
    const auto* bytes = reinterpret_cast<const char*>(FThread->manifestData->Memory());
    EXPECT_EQ(std::string(bytes, manifest.size()), manifest);
    EXPECT_EQ(FThread->manifestData->Size(), static_cast<std::int64_t>(manifest.size()));
    const auto length = static_cast<std::int64_t>(manifest.size());
    EXPECT_EQ(FWindow.totalBar.Max(), withLength ? length : 77000000);
    EXPECT_EQ(FWindow.totalBar.Position(), length);
    EXPECT_EQ(FWindow.sizeLabel.Caption(), withLength ? u"0.0 MB of 0.0 MB" : u"0.0 MB of 77.0 MB");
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
    FWindow.totalBar.SetMax(1);
    FThread->settings.skipPeerCheck = skipChecks;
    FThread->settings.skipHostCheck = skipChecks;
    FThread->manifestData = std::make_unique<TMemoryStream>();
    FThread->url = server.BaseUrl() + "files.xml";
    CURLcode result = CURLE_OK;
    long version = 0;
    OnWorker([&] {
      SetManifestRequestOptions(FThread.get());
      result = PerformTransfer(transferHandle, FThread.get());
      curl_easy_getinfo(transferHandle, CURLINFO_HTTP_VERSION, &version);
      curl_easy_reset(transferHandle);
    });
    if (!skipChecks) {
      EXPECT_EQ(result, CURLE_PEER_FAILED_VERIFICATION);
      continue;
    }
    ASSERT_EQ(result, CURLE_OK) << server.Log();
    EXPECT_EQ(version, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ(FThread->manifestData->Size(), 5008);
    EXPECT_EQ(FWindow.totalBar.Max(), 5008);
    EXPECT_EQ(FWindow.fileBar.Max(), 5008);
  }
}

}  // namespace
