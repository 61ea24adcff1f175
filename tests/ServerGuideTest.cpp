// The nginx and php-fpm configuration of server/README.md, started as the page gives it:
// it serves files.xml, its signature and the .bz2 files and nothing else, never through a
// symbolic link and never a dot file, passes batches to download.php, and a slow player holds
// no worker.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/GuideServer.h"
#include "tests/support/Http.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

HttpOptions Verified(const TGuideServer& server) {
  HttpOptions options;
  options.http2 = true;
  options.caFile = server.CaFile();
  return options;
}

TEST(ServerGuide, ServesOnlyThePublishedStreams) {
  const TTempDir outer("server-guide");
  const fs::path tree = outer / "tree";
  const std::string stream = TServerTree::Compress("published");
  for (const char* path : {"a.txt.bz2", "Data/b.bin.bz2", ".hidden.bz2", "Data/.dot/c.bz2"}) {
    fs::create_directories((tree / path).parent_path());
    WriteText(tree / path, stream);
  }
  WriteText(tree / "files.xml", "<files/>");
  WriteText(tree / "files.xml.sig", std::string(64, 's'));
  WriteText(tree / ".publish-cache", "publish-cache 1\n");
  WriteText(tree / "notes.txt", "not a stream");
  fs::create_directory(outer / "outside");
  WriteText(outer / "outside/secret.bz2", "outside the tree");
  fs::create_symlink(outer / "outside/secret.bz2", tree / "absolute.bz2");
  fs::create_symlink("../outside/secret.bz2", tree / "relative.bz2");
  fs::create_directory_symlink("../outside", tree / "folder");
  fs::create_symlink("a.txt.bz2", tree / "inside.bz2");
  TGuideServer server(tree);
  const HttpOptions options = Verified(server);

  const struct {
    const char* path;
    bool served;
  } cases[] = {
      {"files.xml", true},          {"a.txt.bz2", true},
      {"Data/b.bin.bz2", true},     {"files.xml.sig", true},  // the manifest's signature
      {"absolute.bz2", false},                                // a file link out of the tree
      {"relative.bz2", false},                                // a relative one
      {"folder/secret.bz2", false},                           // through a folder link
      {"inside.bz2", false},        // a link that stays inside: no second name either
      {".publish-cache", false},    // publish's cache
      {".hidden.bz2", false},       // a dot file, even a stream
      {"Data/.dot/c.bz2", false},   // under a dot folder
      {"notes.txt", false},         // neither files.xml nor a stream
      {"download.php.bz2", false},  // nothing of the script's folder
  };
  for (const auto& c : cases) {
    const HttpReply reply = HttpGet(server.BaseUrl() + c.path, options);
    ASSERT_EQ(reply.result, CURLE_OK) << c.path << server.Log();
    if (c.served) {
      EXPECT_EQ(reply.status, 200) << c.path;
    } else {
      EXPECT_TRUE(reply.status == 403 || reply.status == 404) << c.path << ": " << reply.status;
      EXPECT_EQ(reply.body.find("outside the tree"), std::string::npos) << c.path;
      EXPECT_EQ(reply.body.find("publish-cache 1"), std::string::npos) << c.path;
    }
  }
  const HttpReply batch = HttpPost(server.BaseUrl() + "download.php",
                                   BatchBody({"Data\\b.bin.bz2", "a.txt.bz2"}), options);
  ASSERT_EQ(batch.result, CURLE_OK) << server.Log();
  EXPECT_EQ(batch.status, 200);
  EXPECT_EQ(batch.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(batch.body, stream + stream);
  EXPECT_EQ(HttpGet(server.BaseUrl() + "download.php", options).status, 400);
}

// More slow players than the pool has workers each take a 20 MB batch at 20 KB/s; a batch
// asked for meanwhile is still answered, since nginx holds the replies and not the workers.
TEST(ServerGuide, SlowPlayersHoldNoWorker) {
  TServerTree tree;
  std::string big(20 << 20, '\0');
  std::mt19937 random(11);
  for (char& byte : big) byte = static_cast<char>(random());
  tree.WriteRaw("big.bin.bz2", big);
  tree.WriteRaw("small.bz2", TServerTree::Compress("small"));
  TGuideServer server(tree.Root());

  std::vector<std::thread> slowPlayers;
  for (int i = 0; i < 10; ++i) {  // the pool has 8 workers
    slowPlayers.emplace_back([&] {
      HttpOptions slow = Verified(server);
      slow.maxReceiveBytesPerSecond = 20000;
      slow.timeoutSeconds = 12;
      HttpPost(server.BaseUrl() + "download.php", BatchBody({"big.bin.bz2"}), slow);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  HttpOptions probe = Verified(server);
  probe.timeoutSeconds = 8;  // ends before the slow players give up
  const HttpReply reply =
      HttpPost(server.BaseUrl() + "download.php", BatchBody({"small.bz2"}), probe);
  for (std::thread& player : slowPlayers) player.join();
  ASSERT_EQ(reply.result, CURLE_OK) << curl_easy_strerror(reply.result) << server.Log();
  EXPECT_EQ(reply.body, TServerTree::Compress("small"));
}

}  // namespace
