// The test server's router: a faithful tree under the plain base URL, and every fault prefix
// really doing what it says, for the single-file GETs and for download.php.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/CurlAndBzip2.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UpdateServer.h"

namespace {

// Text of a few hundred bytes, so that its stream has a body past the headers.
std::string Sample(char seed) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += char('a' + (seed + i * 7) % 26);
  return text;
}

class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Publish({first, second});
    server = std::make_unique<TUpdateServer>(tree.Root());
    firstStream = ReadText(tree.Root() / "Data/My File.txt.bz2");
    secondStream = ReadText(tree.Root() / "b.bin.bz2");
  }

  TreeFile first{"Data\\My File.txt", Sample(1)};
  TreeFile second{"b.bin", Sample(2)};
  TServerTree tree;
  std::unique_ptr<TUpdateServer> server;
  std::string firstStream;
  std::string secondStream;
};

TEST_F(UpdateServerTest, ServesTheTreeFaithfully) {
  const HttpReply manifest = HttpGet(server->BaseUrl() + "files.xml");
  ASSERT_EQ(manifest.result, CURLE_OK);
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.body, ReadText(tree.Root() / "files.xml"));
  std::string length;
  ASSERT_TRUE(manifest.Header("Content-Length", &length));
  EXPECT_EQ(length, std::to_string(manifest.body.size()));

  const HttpReply file = HttpGet(server->BaseUrl() + "Data/My%20File.txt.bz2");
  ASSERT_EQ(file.result, CURLE_OK);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, firstStream);
  const auto streams = TServerTree::SplitStreams(file.body);
  ASSERT_EQ(streams.contents.size(), 1u);
  EXPECT_EQ(streams.contents[0], first.content);

  const HttpReply batch = HttpPost(server->BaseUrl() + "download.php",
                                   BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2"}));
  ASSERT_EQ(batch.result, CURLE_OK);
  EXPECT_EQ(batch.body, firstStream + secondStream);

  const HttpReply absent = HttpGet(server->BaseUrl() + "Data/absent.txt.bz2");
  EXPECT_EQ(absent.status, 404);
  EXPECT_NE(absent.body.find("<html>"), std::string::npos);
}

TEST_F(UpdateServerTest, ParallelServersKeepTheirOwnPorts) {
  TServerTree otherTree;
  otherTree.WriteManifest("<other/>");
  TUpdateServer other(otherTree.Root());
  EXPECT_NE(other.Port(), server->Port());
  EXPECT_EQ(HttpGet(other.BaseUrl() + "files.xml").body, "<other/>");
  EXPECT_EQ(HttpGet(server->BaseUrl() + "files.xml").body, ReadText(tree.Root() / "files.xml"));
}

TEST_F(UpdateServerTest, StopsTheServerOnDestruction) {
  const std::string url = server->BaseUrl() + "files.xml";
  server.reset();
  EXPECT_EQ(HttpGet(url).result, CURLE_COULDNT_CONNECT);
}

// What a fault must have done to a reply whose faithful body is `original`.
void ExpectFault(const std::string& kind, const HttpReply& reply, const std::string& original) {
  SCOPED_TRACE(kind);
  std::string length;
  const bool hasLength = reply.Header("Content-Length", &length);
  if (kind == "text") {
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.body.starts_with("BZh"));
    EXPECT_FALSE(reply.body.starts_with("Missing"));
    EXPECT_NE(reply.body.find("busy"), std::string::npos);
  } else if (kind == "404") {
    EXPECT_EQ(reply.status, 404);
    EXPECT_NE(reply.body.find("<html>"), std::string::npos);
  } else if (kind == "cut-25") {
    EXPECT_EQ(reply.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(reply.body, original.substr(0, 25));
    EXPECT_EQ(length, std::to_string(original.size()));
  } else if (kind == "corrupt" || kind == "corrupt-40") {
    const size_t at = kind == "corrupt" ? 10 : 40;
    ASSERT_EQ(reply.body.size(), original.size());
    EXPECT_EQ(length, std::to_string(original.size()));
    for (size_t i = 0; i < original.size(); ++i) {
      if (i == at) {
        EXPECT_EQ(reply.body[i], char(~original[i])) << i;
      } else {
        EXPECT_EQ(reply.body[i], original[i]) << i;
      }
    }
  } else if (kind == "no-length") {
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_FALSE(hasLength);
    EXPECT_EQ(reply.body, original);
  } else if (kind == "slow-64") {
    EXPECT_EQ(reply.result, CURLE_OK);
    EXPECT_EQ(reply.body, original);
  }
}

// The faults that act on bytes, applied to a single file and to a whole batch; the router
// documents what each one does.
const char* const ByteFaults[] = {"text",       "404",       "cut-25", "corrupt",
                                  "corrupt-40", "no-length", "slow-64"};

TEST_F(UpdateServerTest, FaultsActOnSingleFiles) {
  for (const std::string kind : ByteFaults) {
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply = HttpGet(server->BaseUrl("fault/" + kind) + "Data/My%20File.txt.bz2");
    ExpectFault(kind, reply, firstStream);
    if (kind == "slow-64") {
      // 64 bytes every 100 ms: the stream cannot arrive in less than 100 ms per piece after
      // the first.
      const auto pieces = (firstStream.size() + 63) / 64;
      EXPECT_GE(std::chrono::steady_clock::now() - start,
                std::chrono::milliseconds(100 * (pieces - 1)));
    }
  }
  // The manifest gets the same treatment.
  ExpectFault("cut-25", HttpGet(server->BaseUrl("fault/cut-25") + "files.xml"),
              ReadText(tree.Root() / "files.xml"));
}

TEST_F(UpdateServerTest, FaultsActOnBatches) {
  const std::string body = BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2"});
  for (const std::string kind : ByteFaults) {
    if (kind == "no-length") continue;  // batch replies never carry a length
    ExpectFault(kind, HttpPost(server->BaseUrl("fault/" + kind) + "download.php", body),
                firstStream + secondStream);
  }
  const HttpReply plain = HttpPost(server->BaseUrl("fault/no-length") + "download.php", body);
  EXPECT_FALSE(plain.Header("Content-Length"));
  EXPECT_EQ(plain.body, firstStream + secondStream);
}

TEST_F(UpdateServerTest, CorruptStreamsFailToDecompressAndWrongOnesFailTheirHash) {
  const auto corrupt = TServerTree::SplitStreams(
      HttpGet(server->BaseUrl("fault/corrupt") + "Data/My%20File.txt.bz2").body);
  EXPECT_EQ(corrupt.contents.size(), 0u);
  EXPECT_NE(corrupt.status, BZ_OK);

  const HttpReply wrong = HttpGet(server->BaseUrl("fault/wrong") + "Data/My%20File.txt.bz2");
  std::string length;
  ASSERT_TRUE(wrong.Header("Content-Length", &length));
  EXPECT_EQ(length, std::to_string(wrong.body.size()));
  const auto single = TServerTree::SplitStreams(wrong.body);
  ASSERT_EQ(single.contents.size(), 1u);
  EXPECT_EQ(single.contents[0].size(), first.content.size());
  EXPECT_NE(TServerTree::Md5Hex(single.contents[0]), TServerTree::Md5Hex(first.content));

  const auto batch = TServerTree::SplitStreams(
      HttpPost(server->BaseUrl("fault/wrong") + "download.php",
               BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2", "absent.bz2"}))
          .body);
  ASSERT_EQ(batch.contents.size(), 2u);
  EXPECT_NE(batch.contents[0], first.content);
  EXPECT_NE(batch.contents[1], second.content);
  EXPECT_EQ(batch.rest, "Missing absent.bz2");

  // The manifest is not a stream and stays as it is.
  EXPECT_EQ(HttpGet(server->BaseUrl("fault/wrong") + "files.xml").body,
            ReadText(tree.Root() / "files.xml"));
}

// A target limits a fault to the manifest, the single files or the batches, so that a run
// of the launcher gets its manifest intact and meets the fault where the test wants it.
TEST_F(UpdateServerTest, TargetedFaultsHitOnlyTheirReplies) {
  const std::string manifest = ReadText(tree.Root() / "files.xml");
  const std::string body = BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2"});
  const auto get = [&](const std::string& fault, const std::string& path) {
    return HttpGet(server->BaseUrl("fault/" + fault) + path);
  };
  const auto post = [&](const std::string& fault) {
    return HttpPost(server->BaseUrl("fault/" + fault) + "download.php", body);
  };

  EXPECT_EQ(get("batch-corrupt", "files.xml").body, manifest);
  EXPECT_EQ(get("batch-corrupt", "b.bin.bz2").body, secondStream);
  ExpectFault("corrupt", post("batch-corrupt"), firstStream + secondStream);

  ExpectFault("no-length", get("manifest-no-length", "files.xml"), manifest);
  EXPECT_TRUE(get("manifest-no-length", "b.bin.bz2").Header("Content-Length"));

  EXPECT_EQ(get("file-404", "b.bin.bz2").status, 404);
  EXPECT_EQ(get("file-404", "files.xml").body, manifest);
  EXPECT_EQ(post("file-404").body, firstStream + secondStream);
}

TEST_F(UpdateServerTest, TextAfterSomeItemsOfABatch) {
  const std::string body = BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2"});
  const std::string busy = "The update server is busy. Please try again later.\n";
  EXPECT_EQ(HttpPost(server->BaseUrl("fault/batch-text-1") + "download.php", body).body,
            firstStream + busy);
  EXPECT_EQ(HttpPost(server->BaseUrl("fault/text-0") + "download.php", body).body, busy);
  EXPECT_EQ(HttpPost(server->BaseUrl("fault/text-2") + "download.php", body).body,
            firstStream + secondStream);
}

// A once-fault hits the first reply it targets, and every later one is faithful, so that a
// client's retry succeeds; each prefix has its own once.
TEST_F(UpdateServerTest, OnceFaultsHitOnlyTheFirstTargetedReply) {
  const std::string body = BatchBody({"Data\\My File.txt.bz2", "b.bin.bz2"});
  const std::string busy = "The update server is busy. Please try again later.\n";
  const std::string base = server->BaseUrl("fault/once-batch-text-1");
  EXPECT_EQ(HttpGet(base + "files.xml").body, ReadText(tree.Root() / "files.xml"));
  EXPECT_EQ(HttpPost(base + "download.php", body).body, firstStream + busy);
  EXPECT_EQ(HttpPost(base + "download.php", body).body, firstStream + secondStream);
  EXPECT_EQ(HttpPost(base + "download.php", body).body, firstStream + secondStream);

  const std::string cut = server->BaseUrl("fault/once-cut-7") + "b.bin.bz2";
  EXPECT_EQ(HttpGet(cut).result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(HttpGet(cut).body, secondStream);
}

// A counted fault hits its first K replies; Range requests get their part as nginx sends
// it, unless no-range makes the server send the whole file as PHP's own server does.
TEST_F(UpdateServerTest, CountedFaultsAndRanges) {
  const std::string cut = server->BaseUrl("fault/2x-file-cut-7") + "b.bin.bz2";
  EXPECT_EQ(HttpGet(cut).body, secondStream.substr(0, 7));
  EXPECT_EQ(HttpGet(cut).result, CURLE_PARTIAL_FILE);
  EXPECT_EQ(HttpGet(cut).body, secondStream);

  HttpOptions from10;
  from10.range = "10-";
  const HttpReply part = HttpGet(server->BaseUrl() + "b.bin.bz2", from10);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, secondStream.substr(10));
  std::string contentRange;
  ASSERT_TRUE(part.Header("Content-Range", &contentRange));
  EXPECT_EQ(contentRange, "bytes 10-" + std::to_string(secondStream.size() - 1) + "/" +
                              std::to_string(secondStream.size()));
  // The cut acts on the part that is sent.
  const HttpReply cutPart = HttpGet(server->BaseUrl("fault/once-cut-5") + "b.bin.bz2", from10);
  EXPECT_EQ(cutPart.body, secondStream.substr(10, 5));

  const HttpReply whole =
      HttpGet(server->BaseUrl("fault/no-range+batch-text") + "b.bin.bz2", from10);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, secondStream);
  HttpOptions past;
  past.range = std::to_string(secondStream.size()) + "-";
  EXPECT_EQ(HttpGet(server->BaseUrl() + "b.bin.bz2", past).status, 416);

  for (const int status : {429, 502}) {
    const HttpReply page =
        HttpGet(server->BaseUrl("fault/" + std::to_string(status)) + "b.bin.bz2");
    EXPECT_EQ(page.status, status);
    EXPECT_NE(page.body.find("<html>"), std::string::npos);
  }
}

TEST_F(UpdateServerTest, UnknownFaultsAreRefused) {
  for (const char* prefix : {"fault/cut", "fault/bogus", "fault/wrong-3", "fault/slow-0",
                             "fault/disk-text", "fault/batch-once-text", "fault/once-",
                             "fault/0x-cut-5", "fault/text+bogus", "fault/no-range-3"}) {
    const HttpReply reply = HttpGet(server->BaseUrl(prefix) + "files.xml");
    EXPECT_EQ(reply.status, 400) << prefix;
  }
}

}  // namespace
