// download.php behind the test server: batches in order, the "Missing " reply, refusal of
// every item that would leave the tree, malformed requests, and streaming of a file far
// larger than PHP's memory limit; then hostile batches against it in the php-fpm pool of
// the server guide.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "tests/support/GuideServer.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"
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
    std::filesystem::create_symlink("a.txt.bz2", root / "inner-link.bz2");
    Write(".hidden.bz2", TServerTree::Compress("a dot file"));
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
                                 "Donn\u00e9es\\\u4e2d.txt.bz2"});
  ASSERT_EQ(reply.result, CURLE_OK);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, Stream("Data/Sub/c.bin.bz2") + Stream("a.txt.bz2") +
                            Stream("Data/My File.txt.bz2") + Stream("Donn\u00e9es/\u4e2d.txt.bz2"));
  const auto streams = TServerTree::SplitStreams(reply.body);
  EXPECT_EQ(streams.contents,
            (std::vector<std::string>{std::string("third\0file", 10), "first file", "second file",
                                      "utf-8 name"}));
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
      "inner-link.bz2",                 // one inside: no second name for a stream
      "Data\\.\\My File.txt.bz2",       // "." and empty components: the same
      "Data\\\\My File.txt.bz2",        // an empty component
      ".hidden.bz2",                    // a dot file, which the server guide denies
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
  EXPECT_EQ(Batch({"a.txt.bz2", "..\\secret.bz2", "Data\\My File.txt.bz2"}).body,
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

namespace {

// A bzip2 stream of `copies` times the one block that compressing `block` makes (which must
// fit one block): blocks are independent, so the stream is the header, the block's bits
// `copies` times, and the end marker with the combined CRC. It decodes to `copies` times
// `block` from a few kilobytes, however large that is.
std::string RepeatedBlockStream(const std::string& block, int copies) {
  const std::string one = TServerTree::Compress(block);
  const auto bit = [&](std::size_t at) {
    return (static_cast<unsigned char>(one[at / 8]) >> (7 - at % 8)) & 1;
  };
  const auto bits = [&](std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit(at + i);
    return value;
  };
  std::size_t end = 0;  // where the end marker starts
  for (std::size_t padding = 0; padding < 8; ++padding) {
    const std::size_t at = 8 * one.size() - padding - 80;
    if (bits(at, 48) == 0x177245385090) end = at;
  }
  const std::size_t blockStart = 32;  // after "BZh9"
  if (end == 0 || bits(blockStart, 48) != 0x314159265359) throw std::runtime_error("not one block");
  const auto blockCrc = static_cast<std::uint32_t>(bits(blockStart + 48, 32));

  std::string out = one.substr(0, 4);
  std::size_t used = 32;
  const auto put = [&](std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used % 8 == 0) out.push_back('\0');
      if ((value >> i) & 1) out.back() = static_cast<char>(out.back() | (0x80 >> (used % 8)));
      ++used;
    }
  };
  std::uint32_t combined = 0;
  for (int copy = 0; copy < copies; ++copy) {
    for (std::size_t at = blockStart; at < end; ++at) put(bit(at), 1);
    combined = ((combined << 1) | (combined >> 31)) ^ blockCrc;
  }
  put(0x177245385090, 48);
  put(combined, 32);
  return out;
}

HttpOptions Verified(const TGuideServer& server) {
  HttpOptions options;
  options.caFile = server.CaFile();
  options.timeoutSeconds = 120;
  return options;
}

std::size_t PeakWorkerMemory(const TGuideServer& server) {
  std::size_t peak = 0;
  for (const pid_t worker : server.PhpWorkers()) peak = std::max(peak, PeakResidentBytes(worker));
  return peak;
}

constexpr std::size_t MemoryBound = 32u << 20;

// Hostile batches against download.php in the guide's php-fpm pool, under Debian's php.ini
// (memory_limit 128M): each is refused with 400 before any data, and no worker's peak
// resident memory reaches 32 MiB. The largest batch the script takes passes.
TEST(DownloadPhpBoundedCost, HostileRequestsGet400WithinMemory) {
  const std::string block(44739243, 'A');  // 96 of these make 4 GiB
  ASSERT_EQ(TServerTree::SplitStreams(RepeatedBlockStream(block, 2)).contents,
            std::vector<std::string>{block + block})
      << "the bomb is a real bzip2 stream";
  TServerTree tree;
  tree.WriteRaw("a.bz2", TServerTree::Compress("a"));
  tree.WriteRaw("Data/x.bz2", TServerTree::Compress("x"));
  std::string big(9400000, '\0');
  std::mt19937 random(5);
  for (char& byte : big) byte = static_cast<char>(random());
  tree.WriteRaw("big.bz2", big);
  TGuideServer server(tree.Root());
  const HttpOptions options = Verified(server);

  const auto field = [](const std::string& bz2) { return "files=" + PercentEncode(bz2); };
  const auto joined = [](int count, const std::function<std::string(int)>& item) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i > 0 ? "*" : "") + item(i);
    return list;
  };
  const std::string list = TServerTree::Compress("a.bz2");
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"a 4 GiB bomb in 4 KB", field(RepeatedBlockStream(block, 96))},
      {"a flood of \"*\"", field(TServerTree::Compress(std::string(10 << 20, '*')))},
      {"a 16 MiB name", field(TServerTree::Compress(std::string(16 << 20, 'n') + ".bz2"))},
      {"a name longer than any path",
       field(TServerTree::Compress(std::string(4096, 'n') + ".bz2"))},
      {"10,000 copies of one item",
       field(TServerTree::Compress(joined(10000, [](int) { return "big.bz2"; })))},
      {"one item under two spellings", field(TServerTree::Compress("Data\\x.bz2*Data/x.bz2"))},
      {"more than 100,000 items",
       field(TServerTree::Compress(joined(100001, [](int i) { return std::to_string(i); })))},
      {"two streams", field(list + list)},
      {"bytes after the stream", field(list + "xyz")},
      {"the field twice", field(list) + "&" + field(list)},
  };
  for (const auto& c : cases) {
    const HttpReply reply = HttpPost(server.BaseUrl() + "download.php", c.body, options);
    ASSERT_EQ(reply.result, CURLE_OK) << c.what << server.Log();
    EXPECT_EQ(reply.status, 400) << c.what;
    EXPECT_TRUE(reply.body.starts_with("Bad request"))
        << c.what << ": " << reply.body.substr(0, 80);
    EXPECT_LT(PeakWorkerMemory(server), MemoryBound) << c.what;
  }

  // The largest batch the script takes: 8 MiB of items that do not compress, about 21 MB of
  // body (random bytes percent-encode to about 2.5 times their length), which nginx lets
  // through to the script.
  std::string items = "a.bz2";
  std::string second;
  while (items.size() < (8u << 20) - 200) {
    std::string name(90, '\0');  // about 93,000 items: under the count cap too
    for (char& c : name) {
      do c = static_cast<char>(1 + random() % 255);
      while (c == '*');
    }
    if (second.empty()) second = name;
    items += "*" + name;
  }
  const std::string body = field(TServerTree::Compress(items));
  EXPECT_GT(body.size(), 20000000u);
  const HttpReply reply = HttpPost(server.BaseUrl() + "download.php", body, options);
  ASSERT_EQ(reply.result, CURLE_OK) << server.Log();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, TServerTree::Compress("a") + "Missing " + second);
  EXPECT_LT(PeakWorkerMemory(server), MemoryBound);
}

}  // namespace
