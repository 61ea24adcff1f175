// download.php behind the test server: batches in order, the "Missing " reply, refusal of
// every item that would leave the tree, malformed requests, and streaming of a file far
// larger than PHP's memory limit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateServer.h"

namespace {

// The tree lies in a folder of its own, beside a file outside it that an escaping item
// would reach: <outer>/secret.bz2 and <outer>/tree/...
class DownloadPhpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = outer.Path() / "tree";
    std::filesystem::create_directory(root);
    secret = outer.Path() / "secret.bz2";
    std::ofstream(secret, std::ios::binary) << "BZh9 secret";
    Write("a.txt.bz2", TServerTree::Compress("first file"));
    Write("Data/My File.txt.bz2", TServerTree::Compress("second file"));
    Write("Data/Sub/c.bin.bz2", TServerTree::Compress(std::string("third\0file", 10)));
    Write("Donn\u00e9es/\u4e2d.txt.bz2", TServerTree::Compress("utf-8 name"));
    Write("files.xml", "<files/>");
    std::filesystem::create_directory(root / "Folder.bz2");
    std::filesystem::create_symlink(secret, root / "link.bz2");
    server = std::make_unique<TUpdateServer>(root);
  }

  void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary) << bytes;
  }
  std::string Stream(const std::string& path) const { return ReadText(root / path); }

  HttpReply Batch(const std::vector<std::string>& items) const {
    return HttpPost(server->BaseUrl() + "download.php", BatchBody(items));
  }

  TTempDir outer{"download-php"};
  std::filesystem::path root;
  std::filesystem::path secret;
  std::unique_ptr<TUpdateServer> server;
};

TEST_F(DownloadPhpTest, AnswersTheItemsInOrder) {
  const HttpReply reply = Batch({"Data\\Sub\\c.bin.bz2", "a.txt.bz2", "Data\\My File.txt.bz2",
                                 "Donn\u00e9es\\\u4e2d.txt.bz2", "a.txt.bz2"});
  ASSERT_EQ(reply.result, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, Stream("Data/Sub/c.bin.bz2") + Stream("a.txt.bz2") +
                            Stream("Data/My File.txt.bz2") + Stream("Donn\u00e9es/\u4e2d.txt.bz2") +
                            Stream("a.txt.bz2"));
  const auto streams = TServerTree::SplitStreams(reply.body);
  EXPECT_EQ(streams.contents,
            (std::vector<std::string>{std::string("third\0file", 10), "first file", "second file",
                                      "utf-8 name", "first file"}));
  EXPECT_EQ(streams.rest, "");
}

TEST_F(DownloadPhpTest, AnswersASingleItem) {
  const HttpReply reply = Batch({"Data\\My File.txt.bz2"});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, Stream("Data/My File.txt.bz2"));
}

TEST_F(DownloadPhpTest, EndsWithMissingAtTheFirstItemItCannotSupply) {
  // The items after the missing one exist, and are still not sent.
  const HttpReply reply = Batch({"a.txt.bz2", "Data\\x.txt.bz2", "Data\\My File.txt.bz2"});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, Stream("a.txt.bz2") + "Missing Data\\x.txt.bz2");
  // Paths are case-sensitive.
  EXPECT_EQ(Batch({"A.TXT.bz2"}).body, "Missing A.TXT.bz2");
}

// Items that would leave the tree, or name anything but a published stream, are missing,
// even where a file of that name exists outside the tree.
TEST_F(DownloadPhpTest, RefusesItemsOutsideTheTree) {
  const std::string absolute = secret.string();
  const std::string backslashed = "\\" + absolute.substr(1);
  const std::string items[] = {
      "..\\secret.bz2",                 // parent of the tree
      "Data\\..\\..\\secret.bz2",       // climbs out through a folder
      "Data/../../secret.bz2",          // the same with slashes
      "Data\\..\\a.txt.bz2",            // ".." refused even where it would stay inside
      absolute,                         // absolute path of an existing file
      backslashed,                      // the same with a leading backslash
      "C:\\secret.bz2",                 // a drive letter
      "c:secret.bz2",                   // a drive-relative path
      std::string("a.txt.bz2\0x", 11),  // a NUL byte
      "link.bz2",                       // a symbolic link that points outside
      "files.xml",                      // inside, but not a published stream
      "Folder.bz2",                     // a folder
      "",                               // empty
  };
  for (const auto& item : items) {
    const HttpReply reply = Batch({item});
    EXPECT_EQ(reply.status, 200) << item;
    EXPECT_EQ(reply.body, "Missing " + item) << item;
  }
  // After supplied items the refusal ends the reply the same way.
  EXPECT_EQ(Batch({"a.txt.bz2", "..\\secret.bz2", "a.txt.bz2"}).body,
            Stream("a.txt.bz2") + "Missing ..\\secret.bz2");
}

TEST_F(DownloadPhpTest, RefusesMalformedRequests) {
  const std::string list = TServerTree::Compress("a.txt.bz2");
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"no field", "other=1"},
      {"empty field", "files="},
      {"not bzip2", "files=" + PercentEncode("a.txt.bz2")},
      {"bzip2 cut inside its data", "files=" + PercentEncode(list.substr(0, list.size() / 2))},
      {"bzip2 without its end", "files=" + PercentEncode(list.substr(0, list.size() - 4))},
      {"bzip2 with bytes after it", "files=" + PercentEncode(list + "x")},
  };
  for (const auto& c : cases) {
    const HttpReply reply = HttpPost(server->BaseUrl() + "download.php", c.body);
    EXPECT_EQ(reply.status, 400) << c.what;
    EXPECT_FALSE(reply.body.starts_with("Missing")) << c.what;
    EXPECT_FALSE(reply.body.starts_with("BZh")) << c.what;
  }
  EXPECT_EQ(HttpGet(server->BaseUrl() + "download.php").status, 400);
}

// The refusals once more with the curl tool, whose --data-urlencode does the form encoding.
TEST_F(DownloadPhpTest, RefusesEscapingItemsSentWithTheCurlTool) {
  const std::string url = server->BaseUrl() + "download.php";
  const auto post = [&](const std::string& list) {
    std::ofstream(outer.Path() / "list.txt", std::ios::binary) << list;
    return ShellOutput("bzip2 -9 < '" + (outer.Path() / "list.txt").string() +
                 "' | curl -s -S --data-urlencode files@- '" + url + "'");
  };
  EXPECT_EQ(post("a.txt.bz2*Data\\My File.txt.bz2"),
            Stream("a.txt.bz2") + Stream("Data/My File.txt.bz2"));
  EXPECT_EQ(post("..\\secret.bz2"), "Missing ..\\secret.bz2");
  EXPECT_EQ(post("a.txt.bz2*" + secret.string()),
            Stream("a.txt.bz2") + "Missing " + secret.string());
}

// 64 MiB through a PHP limited to 16 MiB: a script that held the file in memory would end
// with a fatal error instead of delivering it.
TEST(DownloadPhpLargeFile, StreamsAFileLargerThanPhpMemory) {
  TServerTree tree;
  std::string big(64 << 20, '\0');
  std::mt19937_64 random(42);
  for (size_t i = 0; i + 8 <= big.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(big.data() + i, &word, 8);
  }
  tree.WriteRaw("Big\\file.bin.bz2", big);
  tree.WriteRaw("small.bz2", TServerTree::Compress("small"));
  TUpdateServer server(tree.Root(), {"-d", "memory_limit=16M"});

  HttpOptions options;
  options.timeoutSeconds = 120;
  const HttpReply reply = HttpPost(server.BaseUrl() + "download.php",
                                   BatchBody({"Big\\file.bin.bz2", "small.bz2"}), options);
  ASSERT_EQ(reply.result, CURLE_OK) << server.Log();
  ASSERT_EQ(reply.body.size(), big.size() + TServerTree::Compress("small").size()) << server.Log();
  EXPECT_TRUE(reply.body.compare(0, big.size(), big) == 0);
  EXPECT_EQ(reply.body.substr(big.size()), TServerTree::Compress("small"));
  EXPECT_EQ(server.Log().find("Allowed memory size"), std::string::npos) << server.Log();
}

}  // namespace
