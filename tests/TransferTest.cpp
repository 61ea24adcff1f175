// The transfer callbacks on bzip2 data in memory, called the way libcurl calls them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Units/Transfer.h"
#include "platform/SystemInfo.h"
#include "tests/support/UpdateWindow.h"

namespace {

struct Plain {
  std::string path;
  std::string content;
};

// A work list with its end marker, and the body that serves it: one bzip2 stream per file,
// laid end to end.
struct Fixture {
  std::vector<File> list;
  std::string body;
  std::vector<std::size_t> streamEnds;  // offsets in `body` where each stream ends

  explicit Fixture(const std::vector<Plain>& files) {
    for (const auto& file : files) {
      const std::string stream = BzipTool(file.content);
      list.emplace_back(false, false, Utf8ToUnicode(file.path), Md5Tool(file.content),
                        static_cast<std::int64_t>(stream.size()), 1.0);
      body += stream;
      streamEnds.push_back(body.size());
    }
    list.emplace_back();
  }
};

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override { FThread = FWindow.Thread(); }

  // Points the stream writer at the list, as a download phase begins.
  void Begin(Fixture& fixture) {
    FThread->current = fixture.list.data();
    FThread->received = 0;
    FThread->expected = fixture.body.size();
    FThread->startCounter = 0;
  }
  std::size_t Feed(std::string_view chunk) {
    std::string copy(chunk);
    return FileWriteCallback(copy.data(), 1, copy.size(), FThread.get());
  }
  // Feeds `body` in chunks of `chunkSize`; false when a chunk was refused.
  bool FeedAll(std::string_view body, std::size_t chunkSize) {
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
      const auto chunk = body.substr(at, chunkSize);
      if (Feed(chunk) != chunk.size()) return false;
    }
    return true;
  }

  TUpdateWindow FWindow;
  std::unique_ptr<TDownloaderThread> FThread;
};

TEST_F(Transfer, EveryWayOfCuttingTheBodyWritesTheSameVerifiedFiles) {
  // Streams that end inside a chunk, several in one chunk, and chunks of one byte. The last
  // file decompresses to far more than one output buffer from a few input bytes.
  const std::vector<Plain> files = {
      {"a.txt", "first file\n"},
      {"b.bin", std::string(200000, 'x') + "tail"},
      {"empty.txt", ""},
      {"zeros.dat", std::string(3 * 1024 * 1024, '\0')},
  };
  for (const std::size_t chunkSize :
       {std::size_t{1}, std::size_t{7}, std::size_t{16384}, std::size_t{1} << 30}) {
    SCOPED_TRACE(chunkSize);
    Fixture fixture(files);
    Begin(fixture);
    ASSERT_TRUE(FeedAll(fixture.body, chunkSize));
    for (const auto& file : files) EXPECT_EQ(FWindow.Read(file.path), file.content) << file.path;
    EXPECT_EQ(FThread->current, &fixture.list.back());
    EXPECT_EQ(FThread->received, fixture.body.size());
    EXPECT_EQ(FThread->bzStatus, BZ_STREAM_END);
    EXPECT_FALSE(FThread->outFile.IsValid());
  }
  EXPECT_TRUE(FWindow.Boxes().empty());
}

TEST_F(Transfer, TwoStreamsInOneChunkLeaveTheThirdRecordOpen) {
  Fixture fixture({{"one", "1111"}, {"two", "2222"}, {"three", "3333"}});
  Begin(fixture);
  const std::string chunk = fixture.body.substr(0, fixture.streamEnds[1]);
  ASSERT_EQ(Feed(chunk), chunk.size());
  EXPECT_EQ(FWindow.Read("one"), "1111");
  EXPECT_EQ(FWindow.Read("two"), "2222");
  EXPECT_EQ(FThread->current, &fixture.list[2]);
  // Opened at the second stream's end, in the same call, still empty.
  EXPECT_TRUE(FThread->outFile.IsValid());
  EXPECT_TRUE(FWindow.Exists("three"));
  EXPECT_EQ(FWindow.statusLabel.Caption(), u"Downloading three");
  EXPECT_EQ(FWindow.fileBar.Max(), fixture.list[2].size);

  // The next transfer's data continues with the third file.
  ASSERT_EQ(Feed(fixture.body.substr(fixture.streamEnds[1])), fixture.body.size() - chunk.size());
  EXPECT_EQ(FWindow.Read("three"), "3333");
  EXPECT_EQ(FThread->current, &fixture.list.back());
}

TEST_F(Transfer, FirstDataShowsTheFileAndEveryChunkTheProgress) {
  Fixture fixture({{"Data\\x.txt", std::string(100000, 'q')}});
  std::filesystem::create_directory(FWindow.Work() / "Data");
  Begin(fixture);
  FThread->expected = 340000000;
  const std::string head = fixture.body.substr(0, 40);
  ASSERT_EQ(Feed(head), head.size());
  EXPECT_EQ(FWindow.statusLabel.Tag(), -4);
  EXPECT_TRUE(FWindow.sizeLabel.Visible());
  EXPECT_TRUE(FWindow.speedLabel.Visible());
  EXPECT_EQ(FWindow.statusLabel.Caption(), u"Downloading Data\\x.txt");
  EXPECT_EQ(FWindow.sizeLabel.Caption(), u"0 MB of 340 MB (0%)");
  EXPECT_EQ(FWindow.totalBar.Position(), 40);
  EXPECT_EQ(FWindow.fileBar.Position(), 40);  // compressed bytes of this file consumed
  EXPECT_EQ(FWindow.fileBar.Max(), fixture.list[0].size);
  EXPECT_TRUE(FWindow.Exists("Data/x.txt"));
}

TEST_F(Transfer, TheLauncherItselfIsWrittenAsNewOnlyAsTheFirstFileOfAPhase) {
  const std::string self = UnicodeToUtf8(LauncherFileName());
  ASSERT_FALSE(self.empty());
  {
    Fixture fixture({{self, "new launcher"}});
    Begin(fixture);
    ASSERT_TRUE(FeedAll(fixture.body, 1 << 20));
    EXPECT_EQ(FWindow.Read(self + ".new"), "new launcher");
    EXPECT_FALSE(FWindow.Exists(self));
  }
  {
    Fixture fixture({{"before", "b"}, {self, "later entry"}});
    Begin(fixture);
    ASSERT_TRUE(FeedAll(fixture.body, 1 << 20));
    EXPECT_EQ(FWindow.Read(self), "later entry");
  }
}

TEST_F(Transfer, TextReplyIsKeptForTheCallerWithoutABox) {
  Fixture fixture({{"one", "1"}, {"two", "2"}});
  Begin(fixture);
  const std::string page = "Missing two.bz2";
  // First chunk of a phase: nothing consumed yet.
  EXPECT_EQ(Feed(page), 0u);
  EXPECT_EQ(FThread->bzStatus, BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(serverReply, u"Missing two.bz2");
  EXPECT_EQ(FThread->received, 0u);
  EXPECT_TRUE(FThread->outFile.IsValid());

  // After a complete stream in the same chunk: the stream's bytes count as received and the
  // next file stays open for the retry.
  Begin(fixture);
  const std::string chunk = fixture.body.substr(0, fixture.streamEnds[0]) + page;
  EXPECT_EQ(Feed(chunk), 0u);
  EXPECT_EQ(FThread->received, fixture.streamEnds[0]);
  EXPECT_EQ(FThread->current, &fixture.list[1]);
  EXPECT_TRUE(FThread->outFile.IsValid());
  // The retry's data goes into that file from its start.
  ASSERT_EQ(Feed(fixture.body.substr(fixture.streamEnds[0])),
            fixture.body.size() - fixture.streamEnds[0]);
  EXPECT_EQ(FWindow.Read("two"), "2");
  EXPECT_EQ(FThread->current, &fixture.list.back());
  EXPECT_TRUE(FWindow.Boxes().empty());
}

TEST_F(Transfer, RefusedDataShowsItsBoxAndAbortsTheTransfer) {
  Fixture good({{"a", "alpha"}, {"b", "beta"}});

  struct Case {
    const char* what;
    std::string body;
    std::string box;  // the one box expected, as logged
  };
  std::string corrupt = good.body;
  corrupt[20] = static_cast<char>(corrupt[20] ^ 0xFF);
  const std::string wrong = BzipTool("alphA") + good.body.substr(good.streamEnds[0]);
  const Case cases[] = {
      {"a broken stream", corrupt.substr(0, good.streamEnds[0]), "\"caption\":\"BZ_Error: -4\""},
      {"a valid stream of other content", wrong,
       "{\"caption\":\"a\",\"text\":\"Hashes mismatch!\""},
      {"data after the end of the list", good.body + "BZh9", "\"caption\":\"BZ_Error: -2\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TUpdateWindow window;
    auto thread = window.Thread();
    Fixture fixture({{"a", "alpha"}, {"b", "beta"}});
    thread->current = fixture.list.data();
    std::string body = c.body;
    EXPECT_EQ(FileWriteCallback(body.data(), 1, body.size(), thread.get()), 0u);
    const auto boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
    EXPECT_FALSE(thread->outFile.IsValid());
  }
}

TEST_F(Transfer, FilesThatCannotBeWrittenAbortWithTheirBoxes) {
  {
    // The first file of a phase: the "file in use" row with the error code as caption.
    Fixture fixture(std::vector<Plain>{{"missing\\dir.txt", "x"}});
    Begin(fixture);
    EXPECT_EQ(Feed(fixture.body), 0u);
    const auto boxes = FWindow.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("{\"caption\":\"3\",\"text\":\"FILE IN USE!\\r\\n", 0), 0u)
        << boxes[0];
  }
  {
    // A later file: its path and the error code.
    TUpdateWindow window;
    auto thread = window.Thread();
    Fixture fixture({{"ok", "x"}, {"nowhere\\y", "y"}});
    thread->current = fixture.list.data();
    EXPECT_EQ(FileWriteCallback(fixture.body.data(), 1, fixture.body.size(), thread.get()), 0u);
    EXPECT_EQ(window.Boxes(), std::vector<std::string>{
                                  "{\"caption\":\"3\",\"text\":\"nowhere\\\\y\",\"flags\":0}"});
  }
  {
    // A full disk: the count written against the count to write, and the file left open.
    TUpdateWindow window;
    auto thread = window.Thread();
    Fixture fixture(std::vector<Plain>{{"/dev/full", "some content"}});
    thread->current = fixture.list.data();
    EXPECT_EQ(FileWriteCallback(fixture.body.data(), 1, fixture.body.size(), thread.get()), 0u);
    EXPECT_EQ(window.Boxes(),
              std::vector<std::string>{"{\"caption\":\"112\",\"text\":\"n = 0, sizeof(buffer) - "
                                       "strm.avail_out = 12\",\"flags\":16}"});
    EXPECT_TRUE(thread->outFile.IsValid());
  }
}

TEST_F(Transfer, HeaderAndManifestCallbacks) {
  // The length sizes both bars, whatever the case of the header's name.
  for (std::string line : {"Content-Length: 1234\r\n", "content-length:1234\r\n"}) {
    FWindow.fileBar.SetMax(1);
    FWindow.totalBar.SetMax(1);
    FWindow.totalBar.SetPosition(7);
    EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), FThread.get()), line.size());
    EXPECT_EQ(FWindow.fileBar.Max(), 1234) << line;
    EXPECT_EQ(FWindow.totalBar.Max(), 1234) << line;
    EXPECT_EQ(FWindow.totalBar.Position(), 0) << line;
  }
  for (std::string line :
       {"X-Original-Content-Length: 9\r\n", "Content-Length: many\r\n", "HTTP/1.1 200 OK\r\n"}) {
    EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), FThread.get()), line.size());
    EXPECT_EQ(FWindow.totalBar.Max(), 1234) << line;
  }

  FThread->manifestData = std::make_unique<TMemoryStream>();
  FThread->startCounter = QueryPerformanceCounter() + 1000000000;  // no time has passed
  FWindow.speedLabel.SetCaption(u"before");
  std::string part = "<files>";
  EXPECT_EQ(ManifestWriteCallback(part.data(), 1, part.size(), FThread.get()), part.size());
  part = std::string(1000000 - 7, ' ');
  EXPECT_EQ(ManifestWriteCallback(part.data(), 1, part.size(), FThread.get()), part.size());
  EXPECT_EQ(FThread->manifestData->Size(), 1000000);
  EXPECT_EQ(FWindow.sizeLabel.Caption(), u"1.0 MB of 0.0 MB");
  EXPECT_EQ(FWindow.totalBar.Position(), 1000000);
  EXPECT_EQ(FWindow.speedLabel.Caption(), u"before");

  FThread->startCounter = QueryPerformanceCounter() - FThread->counterFrequency;
  part = "</files>";
  ManifestWriteCallback(part.data(), 1, part.size(), FThread.get());
  EXPECT_TRUE(FWindow.speedLabel.Caption().ends_with(u"KB/s"))
      << UnicodeToUtf8(FWindow.speedLabel.Caption());
}

}  // namespace
