// The HTTPS fixture: nginx with php-fpm answers the manifest, single files and download.php
// over HTTP/2, verified against the certificate made for the test.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/support/Http.h"
#include "tests/support/HttpsServer.h"
#include "tests/support/ServerTree.h"

namespace {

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
  EXPECT_EQ(manifest.body, ReadText(tree.Root() / "files.xml"));
  std::string length;
  EXPECT_TRUE(manifest.Header("content-length", &length));
  EXPECT_EQ(length, std::to_string(manifest.body.size()));

  const std::string stream = ReadText(tree.Root() / "Data/My File.txt.bz2");
  EXPECT_EQ(HttpGet(server.BaseUrl() + "Data/My%20File.txt.bz2", options).body, stream);

  const HttpReply batch =
      HttpPost(server.BaseUrl() + "download.php",
               BatchBody({"Data\\My File.txt.bz2", "..\\files.xml.bz2"}), options);
  ASSERT_EQ(batch.result, CURLE_OK) << server.Log();
  EXPECT_EQ(batch.version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(batch.body, stream + "Missing ..\\files.xml.bz2") << server.Log();

  // Checked against the system's CAs only, the certificate is not trusted.
  HttpOptions systemCas = options;
  systemCas.caFile.clear();
  EXPECT_EQ(HttpGet(server.BaseUrl() + "files.xml", systemCas).result,
            CURLE_PEER_FAILED_VERIFICATION);
}

// The two verification switches the launcher has: a certificate for another name passes
// with host verification off, and an untrusted one with peer verification off.
TEST(HttpsServer, VerificationSwitches) {
  TServerTree tree;
  tree.WriteManifest("<files/>");
  HttpsServerOptions serverOptions;
  serverOptions.certificateHost = "elsewhere.example";
  THttpsServer server(tree.Root(), serverOptions);
  const std::string url = server.BaseUrl() + "files.xml";
  struct Case {
    const char* what;
    std::string caFile;
    bool verifyPeer;
    bool verifyHost;
    CURLcode expected;
  };
  const Case cases[] = {
      {"trusted CA, wrong name", server.CaFile(), true, true, CURLE_PEER_FAILED_VERIFICATION},
      {"trusted CA, host check off", server.CaFile(), true, false, CURLE_OK},
      {"untrusted, host check on", "", false, true, CURLE_PEER_FAILED_VERIFICATION},
      {"untrusted, both checks off", "", false, false, CURLE_OK},
  };
  for (const auto& c : cases) {
    HttpOptions options;
    options.caFile = c.caFile;
    options.verifyPeer = c.verifyPeer;
    options.verifyHost = c.verifyHost;
    EXPECT_EQ(HttpGet(url, options).result, c.expected) << c.what;
  }
}

// php-fpm with its own php.ini and a small memory limit still streams a larger file.
TEST(HttpsServer, StreamsBatchesThroughPhpFpm) {
  TServerTree tree;
  std::string big(24 << 20, '\0');
  std::mt19937 random(7);
  for (auto& byte : big) byte = char(random());
  tree.WriteRaw("big.bin.bz2", big);
  HttpsServerOptions serverOptions;
  serverOptions.phpSettings = {{"memory_limit", "8M"}};
  THttpsServer server(tree.Root(), serverOptions);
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
