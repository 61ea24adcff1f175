// The HTTPS fixture: nginx with php-fpm answers the manifest, single files and download.php
// over HTTP/2, verified against the certificate made for the test.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/Http.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/ServerTree.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(HttpsServer, ServesTheTreeOverHttp2) {
  TServerTree tree;
  const TreeFile file{"Data\\My File.txt", "over TLS"};
  tree.Publish({file});
  THttpsServer server(tree.Root());
  HttpOptions options;
  options.http2 = true;
  options.caFile = server.CaFile();

  const HttpReply manifest = HttpGet(server.BaseUrl() + "files.xml", options);
  ASSERT_EQ(manifest.result, CURLE_OK) << curl_easy_strerror(manifest.result) << server.Log();
  EXPECT_EQ(manifest.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(manifest.status, 200);
  EXPECT_EQ(manifest.body, ReadAll(tree.Root() / "files.xml"));
  std::string length;
  EXPECT_TRUE(manifest.Header("content-length", &length));
  EXPECT_EQ(length, std::to_string(manifest.body.size()));

  const std::string stream = ReadAll(tree.Root() / "Data/My File.txt.bz2");
  EXPECT_EQ(HttpGet(server.BaseUrl() + "Data/My%20File.txt.bz2", options).body, stream);

  const HttpReply batch =
      HttpPost(server.BaseUrl() + "download.php",
               BatchBody({"Data\\My File.txt.bz2", "..\\files.xml.bz2"}), options);
  ASSERT_EQ(batch.result, CURLE_OK) << server.Log();
  EXPECT_EQ(batch.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(batch.body, stream + "Missing ..\\files.xml.bz2") << server.Log();

  // Without the test's certificate the server is not trusted.
  HttpOptions unverified = options;
  unverified.caFile = (tree.Root() / "files.xml").string();
  EXPECT_NE(HttpGet(server.BaseUrl() + "files.xml", unverified).result, CURLE_OK);
}

// php-fpm with its own php.ini and a small memory limit still streams a larger file.
TEST(HttpsServer, StreamsBatchesThroughPhpFpm) {
  TServerTree tree;
  std::string big(24 << 20, '\0');
  std::mt19937 random(7);
  for (auto& byte : big) byte = char(random());
  tree.WriteRaw("big.bin.bz2", big);
  THttpsServer server(tree.Root(), {{"memory_limit", "8M"}});
  HttpOptions options;
  options.http2 = true;
  options.caFile = server.CaFile();
  options.timeoutSeconds = 120;
  const HttpReply reply =
      HttpPost(server.BaseUrl() + "download.php", BatchBody({"big.bin.bz2"}), options);
  ASSERT_EQ(reply.result, CURLE_OK) << server.Log();
  ASSERT_EQ(reply.body.size(), big.size()) << server.Log();
  EXPECT_TRUE(reply.body == big);
}

}  // namespace
