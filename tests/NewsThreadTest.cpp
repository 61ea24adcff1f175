// Fetching the feed from the reference server on loopback: what comes back, what is refused,
// and the thread that hands the items to the main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "Units/NewsThread.h"
#include "platform/EventLoop.h"
#include "platform/Text.h"
#include "tests/support/MainLoop.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"

namespace {

using namespace std::chrono_literals;

// Compared byte for byte with the fetched body, and parsed again in the thread test.
const std::string Feed = R"(<?xml version="1.0"?><rss version="2.0"><channel>
<item><title>Patch notes</title><link>https://www.aurelion.example/n/1</link></item>
</channel></rss>)";

class NewsFetch : public ::testing::Test {
 protected:
  // The files are written before the server starts on their folder. One server serves the whole
  // suite, which also means the 50 MB file is written only once.
  static void SetUpTestSuite() {
    tree = new TServerTree();
    tree->WriteRaw("news/feed.xml", Feed);
    tree->WriteRaw("news/page.html", "<html><body>Our news moved</body></html>");
    tree->WriteRaw("news/huge.xml", std::string(50 * 1000 * 1000, ' '));
    server = new TUpdateServer(tree->Root());
  }
  static void TearDownTestSuite() {
    // The server goes first because it serves from the folder that the tree owns.
    delete server;
    delete tree;
  }
  // The second argument is the question whether to stop; it answers no throughout, so a missing
  // result here comes from a refusal or a failure, not from cancelling.
  static std::optional<std::string> Fetch(const std::string& url) {
    return FetchFeed({Utf8ToUnicode(url)}, [] { return false; });
  }

  static inline TServerTree* tree = nullptr;
  static inline TUpdateServer* server = nullptr;
};

TEST_F(NewsFetch, TakesTheBodyOfAnAnswerWithinTheLimits) {
  EXPECT_EQ(Fetch(server->BaseUrl() + "news/feed.xml"), Feed);

  struct Refused {
    const char* what;
    std::string url;
  };
  // Without an announced length the size can only be checked while the bytes arrive, so the limit
  // has to hold in both 50 MB cases.
  const Refused refused[] = {
      {"a 404 with an HTML page", server->BaseUrl("fault/404") + "news/feed.xml"},
      {"a body of 50 MB", server->BaseUrl() + "news/huge.xml"},
      {"a body of 50 MB without a length", server->BaseUrl("fault/no-length") + "news/huge.xml"},
      {"no server on the port", "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/f"},
      {"a local file", "file:///etc/hostname"},
      {"no address", ""},
  };
  for (const Refused& r : refused) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(r.url), std::nullopt) << r.what;
    // A refusal must also be quick. The steady clock keeps changes of the system time out of the
    // measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << r.what;
  }
  // An HTML page is fetched like any body; it is the parser that finds no feed in it.
  const auto page = Fetch(server->BaseUrl() + "news/page.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(ParseNewsFeed(*page).empty());
}

TEST_F(NewsFetch, TheThreadHandsTheItemsToTheMainThread) {
  StartHeadlessEventLoop();
  // The callback refers to these locals, so they are declared before the thread and outlive it.
  std::vector<FeedItem> delivered;
  bool onMainThread = false;
  TNewsThread thread({Utf8ToUnicode(server->BaseUrl() + "news/feed.xml")},
                     [&](std::vector<FeedItem> items) {
                       onMainThread = IsMainThread();
                       delivered = std::move(items);
                       // Called last: once the loop ends, the test reads both values set above.
                       QuitEventLoop();
                     });
  thread.Start();
  ASSERT_TRUE(RunEventLoopWithWatchdog(10000));
  EXPECT_TRUE(onMainThread);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].title, u"Patch notes");
  EXPECT_EQ(delivered[0].link, u"https://www.aurelion.example/n/1");
}

TEST_F(NewsFetch, ReleasingTheThreadStopsASlowTransfer) {
  StartHeadlessEventLoop();
  bool called = false;
  // Held by pointer so that the test can choose the moment of destruction.
  auto thread = std::make_unique<TNewsThread>(
      NewsRequest{Utf8ToUnicode(server->BaseUrl("fault/slow-16") + "news/feed.xml")},
      [&](std::vector<FeedItem>) { called = true; });
  thread->Start();
  // Gives the transfer time to get under way, so that the release meets it in progress.
  std::this_thread::sleep_for(300ms);
  const auto released = std::chrono::steady_clock::now();
  thread.reset();
  // The destructor has to interrupt the transfer instead of waiting for its end, since releasing
  // the thread blocks the caller.
  EXPECT_LT(std::chrono::steady_clock::now() - released, 2s);
  // Releasing the thread must not hand over a partial or empty list.
  EXPECT_FALSE(called);
}

}  // namespace
