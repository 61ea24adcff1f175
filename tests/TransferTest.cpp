// The transfer callbacks on bzip2 data in memory, called the way libcurl calls them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Units/FetchFiles.h"
#include "Units/Settings.h"
#include "Units/Transfer.h"
#include "platform/SystemInfo.h"
#include "vcl/BidiLine.h"
#include "tests/support/UpdateHarness.h"

namespace {

struct Plain {
  std::string path;
  std::string content;
};

// What the records say of their sizes: their streams' own, or the size of a file fetched
// alone, which the writer decodes on every core (a size is only a cap). Published records
// also carry their decoded length, as publish writes them, which sends the small ones whole
// in a chunk to the small-stream decoder; Capped ones say more compressed bytes than their
// streams have, so that guessing where the next stream begins from a size is wrong, and with
// LastCapped only the last record does, so that its size is never reached.
enum class TSizes { Streams, Large, Published, Capped, LastCapped };

// A work list with its end marker, and the body that serves it: one bzip2 stream per file,
// laid end to end.
struct Fixture {
  std::vector<File> list;
  std::string body;
  std::vector<std::size_t> streamEnds;  // offsets in `body` where each stream ends

  explicit Fixture(const std::vector<Plain>& files, TSizes sizes = TSizes::Streams) {
    for (const auto& file : files) {
      const std::string stream = BzipTool(file.content);
      auto size = static_cast<std::int64_t>(stream.size());
      if (sizes == TSizes::Large) size = LargeFileThreshold + 1;
      if (sizes == TSizes::Capped || (sizes == TSizes::LastCapped && &file == &files.back()))
        size += 100;
      list.emplace_back(false, false, Utf8ToUnicode(file.path), Md5Tool(file.content), size, 1.0);
      if (sizes == TSizes::Published || sizes == TSizes::Capped || sizes == TSizes::LastCapped)
        list.back().length = static_cast<std::int64_t>(file.content.size());
      body += stream;
      streamEnds.push_back(body.size());
    }
    list.emplace_back();
  }
};

// The staged files left in a harness's folder and its subfolders.
int StagedFilesIn(const TUpdateHarness& harness) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(harness.Work())) {
    if (entry.path().filename().string().starts_with(".launcher~")) ++count;
  }
  return count;
}

class Transfer : public ::testing::Test {
 protected:
  int StagedFiles() const { return StagedFilesIn(FHarness); }
  void SetUp() override { FRun = FHarness.Run(); }

  // Points the stream writer at the list, as a download phase begins.
  void Begin(Fixture& fixture) {
    FRun->Writer().Begin(fixture.list.data());
    FRun->expected = fixture.body.size();
    FRun->startCounter = 0;
  }
  std::size_t Feed(std::string_view chunk) {
    std::string copy(chunk);
    return FileWriteCallback(copy.data(), 1, copy.size(), FRun.get());
  }
  const TStreamWriter& Writer() const { return FRun->Writer(); }
  const TRecordingWindow& Window() const { return FHarness.window; }
  // Feeds `body` in chunks of `chunkSize`; false when a chunk was refused.
  // A text reply where a stream should begin, first alone and then after a stream.
  void TextReplyCase(TSizes sizes);
  bool FeedAll(std::string_view body, std::size_t chunkSize) {
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
      const auto chunk = body.substr(at, chunkSize);
      if (Feed(chunk) != chunk.size()) return false;
    }
    return true;
  }

  TUpdateHarness FHarness;
  std::unique_ptr<TUpdateRun> FRun;
};

TEST_F(Transfer, EveryWayOfCuttingTheBodyWritesTheSameVerifiedFiles) {
  // Streams that end inside a chunk, several in one chunk, and chunks of one byte. The zeros
  // decompress to far more than one output buffer from a few input bytes; the letters, added
  // for the large records, are blocks enough for every core.
  std::vector<Plain> files = {
      {"a.txt", "first file\n"},
      {"b.bin", std::string(200000, 'x') + "tail"},
      {"empty.txt", ""},
      {"zeros.dat", std::string(3 * 1024 * 1024, '\0')},
  };
  const Plain letters{"letters.txt", Letters(3, 2'000'000)};
  for (const auto& [chunkSize, sizes] :
       {std::pair{std::size_t{1}, TSizes::Streams}, std::pair{std::size_t{7}, TSizes::Streams},
        std::pair{std::size_t{16384}, TSizes::Streams},
        std::pair{std::size_t{1} << 30, TSizes::Streams}, std::pair{std::size_t{7}, TSizes::Large},
        std::pair{std::size_t{16384}, TSizes::Large},
        std::pair{std::size_t{1} << 30, TSizes::Large},
        std::pair{std::size_t{7}, TSizes::Published},
        std::pair{std::size_t{16384}, TSizes::Published},
        std::pair{std::size_t{1} << 30, TSizes::Published},
        std::pair{std::size_t{7}, TSizes::Capped}, std::pair{std::size_t{16384}, TSizes::Capped},
        std::pair{std::size_t{1} << 30, TSizes::Capped}}) {
    SCOPED_TRACE(testing::Message() << chunkSize << " sizes " << static_cast<int>(sizes));
    if (sizes == TSizes::Large && files.back().path != letters.path) files.push_back(letters);
    Fixture fixture(files, sizes);
    Begin(fixture);
    ASSERT_TRUE(FeedAll(fixture.body, chunkSize));
    ASSERT_TRUE(FRun->Writer().EndTransfer());
    for (const auto& file : files) EXPECT_EQ(FHarness.Read(file.path), file.content) << file.path;
    EXPECT_EQ(StagedFiles(), 0) << "every staged file renamed into place";
    EXPECT_EQ(Writer().Current(), &fixture.list.back());
    EXPECT_EQ(Writer().Received(), fixture.body.size());
    EXPECT_EQ(Writer().Status(), BZ_STREAM_END);
    EXPECT_FALSE(Writer().FileOpen());
  }
  EXPECT_TRUE(FHarness.Boxes().empty());
}

// The last record's size is never reached: its stream ends in the bytes that arrived, and the
// transfer is complete once it ends.
TEST_F(Transfer, ALastRecordWhoseSizeSaysMoreThanItsStreamIsPutInPlace) {
  for (const std::size_t chunkSize : {std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE(chunkSize);
    Fixture fixture({{"one", "1111"}, {"two", Letters(1, 20000)}}, TSizes::LastCapped);
    Begin(fixture);
    ASSERT_TRUE(FeedAll(fixture.body, chunkSize));
    ASSERT_TRUE(FRun->Writer().EndTransfer());
    EXPECT_TRUE(Writer().TransferComplete());
    EXPECT_EQ(Writer().Current(), &fixture.list.back());
    EXPECT_EQ(FHarness.Read("two"), Letters(1, 20000));
    EXPECT_TRUE(FHarness.Boxes().empty());
  }
}

TEST_F(Transfer, TwoStreamsInOneChunkShowTheThirdRecordWithoutMakingItsFile) {
  Fixture fixture({{"one", "1111"}, {"two", "2222"}, {"three", "3333"}});
  Begin(fixture);
  const std::string chunk = fixture.body.substr(0, fixture.streamEnds[1]);
  ASSERT_EQ(Feed(chunk), chunk.size());
  // Finished files are put in place while the next one arrives.
  FRun->Writer().WaitForFiles();
  EXPECT_EQ(FHarness.Read("one"), "1111");
  EXPECT_EQ(FHarness.Read("two"), "2222");
  EXPECT_EQ(Writer().Current(), &fixture.list[2]);
  // Shown at once, but nothing is created before its first byte arrives.
  EXPECT_FALSE(Writer().FileOpen());
  EXPECT_FALSE(FHarness.Exists("three"));
  EXPECT_EQ(StagedFiles(), 0);
  EXPECT_EQ(Window().statusText, u"Downloading " + IsolateLeftToRight(u"three"));
  EXPECT_EQ(Window().fileBar.max, fixture.list[2].size);

  // The next transfer's data continues with the third file.
  ASSERT_EQ(Feed(fixture.body.substr(fixture.streamEnds[1])), fixture.body.size() - chunk.size());
  EXPECT_EQ(FHarness.Read("three"), "3333");
  EXPECT_EQ(Writer().Current(), &fixture.list.back());
}

TEST_F(Transfer, FirstDataShowsTheFileAndEveryChunkTheProgress) {
  Fixture fixture({{"Data\\x.txt", std::string(100000, 'q')}});
  std::filesystem::create_directory(FHarness.Work() / "Data");
  FHarness.window.transferLabelsVisible = false;
  Begin(fixture);
  FRun->expected = 340000000;
  const std::string head = fixture.body.substr(0, 40);
  ASSERT_EQ(Feed(head), head.size());
  EXPECT_EQ(Window().statusTag, -4);
  EXPECT_TRUE(Window().transferLabelsVisible);
  EXPECT_EQ(Window().statusText, u"Downloading " + IsolateLeftToRight(u"Data\\x.txt"));
  EXPECT_EQ(Window().sizeText, u"0 MB of 340 MB (0%)");
  EXPECT_EQ(Window().totalBar.position, 40);
  EXPECT_EQ(Window().fileBar.position, 40);  // compressed bytes of this file consumed
  EXPECT_EQ(Window().fileBar.max, fixture.list[0].size);
  // The file appears under its name only once its digest matched.
  EXPECT_FALSE(FHarness.Exists("Data/x.txt"));
  ASSERT_TRUE(FeedAll(fixture.body.substr(40), 1000));
  EXPECT_EQ(FHarness.Read("Data/x.txt"), std::string(100000, 'q'));
}

TEST_F(Transfer, TheLauncherItselfIsWrittenAsNewOnlyAsTheFirstFileOfAPhase) {
  const std::string self = UnicodeToUtf8(LauncherFileName());
  ASSERT_FALSE(self.empty());
  for (const TSizes sizes : {TSizes::Streams, TSizes::Published}) {
    SCOPED_TRACE(testing::Message() << "sizes " << static_cast<int>(sizes));
    {
      Fixture fixture({{self, "new launcher"}, {"after", "a"}}, sizes);
      Begin(fixture);
      ASSERT_TRUE(FeedAll(fixture.body, 1 << 20));
      EXPECT_EQ(FHarness.Read(self + ".new"), "new launcher");
      EXPECT_FALSE(FHarness.Exists(self));
      EXPECT_EQ(FHarness.Read("after"), "a");
      std::filesystem::remove(FHarness.Work() / (self + ".new"));
    }
    {
      Fixture fixture({{"before", "b"}, {self, "later entry"}}, sizes);
      Begin(fixture);
      ASSERT_TRUE(FeedAll(fixture.body, 1 << 20));
      EXPECT_EQ(FHarness.Read(self), "later entry");
      std::filesystem::remove(FHarness.Work() / self);
    }
  }
}

TEST_F(Transfer, TextReplyIsKeptForTheCallerWithoutABox) {
  for (const TSizes sizes : {TSizes::Streams, TSizes::Published}) {
    SCOPED_TRACE(testing::Message() << "sizes " << static_cast<int>(sizes));
    TextReplyCase(sizes);
  }
}

void Transfer::TextReplyCase(TSizes sizes) {
  std::filesystem::remove(FHarness.Work() / "two");
  Fixture fixture({{"one", "1"}, {"two", "2"}}, sizes);
  Begin(fixture);
  const std::string page = "Missing two.bz2";
  // First chunk of a phase: nothing consumed yet.
  EXPECT_EQ(Feed(page), 0u);
  EXPECT_EQ(Writer().Status(), BZ_DATA_ERROR_MAGIC);
  EXPECT_EQ(Writer().ServerReply(), u"Missing two.bz2");
  EXPECT_EQ(Writer().Received(), 0u);
  EXPECT_FALSE(Writer().FileOpen());

  // After a complete stream in the same chunk: the stream's bytes count as received and the
  // next record waits for the retry.
  Begin(fixture);
  const std::string chunk = fixture.body.substr(0, fixture.streamEnds[0]) + page;
  EXPECT_EQ(Feed(chunk), 0u);
  EXPECT_EQ(Writer().Received(), fixture.streamEnds[0]);
  EXPECT_EQ(Writer().Current(), &fixture.list[1]);
  EXPECT_FALSE(FHarness.Exists("two"));
  // The retry's data goes into that file from its start.
  ASSERT_EQ(Feed(fixture.body.substr(fixture.streamEnds[0])),
            fixture.body.size() - fixture.streamEnds[0]);
  EXPECT_EQ(FHarness.Read("two"), "2");
  EXPECT_EQ(Writer().Current(), &fixture.list.back());
  EXPECT_TRUE(FHarness.Boxes().empty());
}

// Every refusal, by the transfer's end at the latest, leaves the older file byte for byte, and
// no staged file behind.
TEST_F(Transfer, RefusedDataShowsItsBoxAndKeepsTheOlderFile) {
  const std::string alpha = "alpha " + std::string(100000, 'a');
  Fixture good({{"a", alpha}, {"b", "beta"}});

  struct Case {
    const char* what;
    std::string body;
    std::string box;  // the one box expected, as logged
    std::function<void(File&)> changeRecord = [](File&) {};
  };
  std::string corrupt = good.body;
  corrupt[20] = static_cast<char>(corrupt[20] ^ 0xFF);
  const std::string wrong = BzipTool("alphA") + good.body.substr(good.streamEnds[0]);
  const std::string mismatch = "{\"caption\":\"a\",\"text\":\"Hashes mismatch!\"";
  const Case cases[] = {
      // The box names the file, never the binary that broke.
      {"a broken stream", corrupt.substr(0, good.streamEnds[0]),
       "{\"caption\":\"BZ_Error: -4\",\"text\":\"a\",\"flags\":0}"},
      {"a valid stream of other content", wrong, mismatch},
      // A stream that decodes past the record's length stops within one buffer of it.
      {"more decoded bytes than the record's length", good.body, mismatch,
       [](File& record) { record.length = 1000; }},
      {"more compressed bytes than the record's size", good.body, mismatch,
       [&](File& record) { record.size = static_cast<std::int64_t>(good.streamEnds[0]) - 1; }},
  };
  for (const auto& [c, sizes] :
       std::vector<std::pair<const Case&, TSizes>>{{cases[0], TSizes::Streams},
                                                   {cases[1], TSizes::Streams},
                                                   {cases[2], TSizes::Streams},
                                                   {cases[3], TSizes::Streams},
                                                   {cases[0], TSizes::Large},
                                                   {cases[1], TSizes::Large},
                                                   {cases[2], TSizes::Large},
                                                   {cases[0], TSizes::Published},
                                                   {cases[1], TSizes::Published},
                                                   {cases[2], TSizes::Published},
                                                   {cases[3], TSizes::Published}}) {
    SCOPED_TRACE(testing::Message() << c.what << " sizes " << static_cast<int>(sizes));
    TUpdateHarness harness;
    WriteText(harness.Work() / "a", "older a");
    auto run = harness.Run();
    Fixture fixture({{"a", alpha}, {"b", "beta"}}, sizes);
    c.changeRecord(fixture.list[0]);
    run->Writer().Begin(fixture.list.data());
    std::string body = c.body;
    EXPECT_FALSE(FileWriteCallback(body.data(), 1, body.size(), run.get()) == body.size() &&
                 run->Writer().EndTransfer());
    const auto boxes = harness.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
    EXPECT_FALSE(run->Writer().FileOpen());
    EXPECT_EQ(harness.Read("a"), "older a");
    EXPECT_FALSE(harness.Exists("b"));
    EXPECT_EQ(StagedFilesIn(harness), 0);
  }
}

// Small records are held from chunk to chunk and decoded together; by the end of a transfer
// every one that arrived whole is in place, and a retry goes on from the first that did not.
// A record whose size says more than its stream has (so that the next stream begins before
// where its size ends) and a damaged record are each taken again by the writer's own decoder,
// with the records held after them.
TEST_F(Transfer, SmallRecordsThatArrivedWholeAreInPlaceWhenTheTransferEnds) {
  std::vector<Plain> files;
  for (unsigned i = 0; i < 80; ++i) files.push_back({"f" + std::to_string(i), Letters(i, 4096)});
  Fixture fixture(files, TSizes::Published);
  fixture.list[10].size += 100;
  Begin(fixture);
  const auto inPlace = [&](std::size_t i) { return FHarness.Read(files[i].path) == files[i].content; };
  // A transfer that stops inside record 45.
  const std::size_t cut = fixture.streamEnds[44] + 100;
  ASSERT_TRUE(FeedAll(std::string_view(fixture.body).substr(0, cut), 16384));
  ASSERT_TRUE(FRun->Writer().EndTransfer());
  FRun->Writer().WaitForFiles();
  for (std::size_t i = 0; i < 45; ++i) EXPECT_TRUE(inPlace(i)) << i;
  EXPECT_FALSE(FHarness.Exists(files[45].path));
  EXPECT_EQ(Writer().Current(), &fixture.list[45]);
  EXPECT_EQ(Writer().RecordTaken(), 100u);
  FRun->Writer().RestartRecord();
  EXPECT_EQ(Writer().Received(), fixture.streamEnds[44]);
  EXPECT_TRUE(FHarness.Boxes().empty());

  // The retry from record 45, with record 50 damaged: the records before it are in place, it
  // and the ones after it are refused with its box, and no staged file is left.
  std::string retry = fixture.body.substr(fixture.streamEnds[44]);
  retry[fixture.streamEnds[49] - fixture.streamEnds[44] + 20] ^= 0x55;
  EXPECT_FALSE(FeedAll(retry, 16384) && FRun->Writer().EndTransfer());
  FRun->Writer().WaitForFiles();
  for (std::size_t i = 45; i < 50; ++i) EXPECT_TRUE(inPlace(i)) << i;
  for (std::size_t i = 50; i < 80; ++i) EXPECT_FALSE(FHarness.Exists(files[i].path)) << i;
  const auto boxes = FHarness.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("{\"caption\":\"BZ_Error: -4\",\"text\":\"f50\"", 0), 0u) << boxes[0];
  EXPECT_EQ(StagedFiles(), 0);
}

// Bytes after the last record a transfer carries are not data: they end the transfer without
// a box, and every file of the transfer is in place.
TEST_F(Transfer, BytesAfterTheLastRecordEndTheTransferWithoutFailingIt) {
  for (const std::string& trailer :
       {std::string("\n"), std::string("BZh9"), std::string(5000, 'x')}) {
    TUpdateHarness harness;
    auto run = harness.Run();
    Fixture fixture({{"a", "alpha"}, {"b", "beta"}});
    run->Writer().Begin(fixture.list.data());
    std::string body = fixture.body + trailer;
    EXPECT_EQ(FileWriteCallback(body.data(), 1, body.size(), run.get()), 0u);
    EXPECT_TRUE(run->Writer().TransferComplete());
    EXPECT_EQ(harness.Read("a"), "alpha");
    EXPECT_EQ(harness.Read("b"), "beta");
    EXPECT_EQ(run->Writer().Received(), fixture.body.size());
    EXPECT_TRUE(harness.Boxes().empty());
  }
}

TEST_F(Transfer, FilesThatCannotBeWrittenOrPutInPlaceAbortWithTheirBoxes) {
  {
    // The first file of a phase: the "file in use" row with the error code as caption and
    // the system's message for it.
    Fixture fixture(std::vector<Plain>{{"missing\\dir.txt", "x"}});
    Begin(fixture);
    EXPECT_EQ(Feed(fixture.body), 0u);
    const auto boxes = FHarness.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("{\"caption\":\"3\",\"text\":\"FILE IN USE!\\r\\n", 0), 0u)
        << boxes[0];
    EXPECT_NE(boxes[0].find("try again!\\nThe system cannot find the path specified.\""),
              std::string::npos)
        << boxes[0];
  }
  {
    // A later file: its path and the error code.
    TUpdateHarness harness;
    auto run = harness.Run();
    Fixture fixture({{"ok", "x"}, {"nowhere\\y", "y"}});
    run->Writer().Begin(fixture.list.data());
    EXPECT_EQ(FileWriteCallback(fixture.body.data(), 1, fixture.body.size(), run.get()), 0u);
    EXPECT_EQ(harness.Boxes(),
              std::vector<std::string>{"{\"caption\":\"3\",\"text\":\"nowhere\\\\y\\nThe system "
                                       "cannot find the path specified.\",\"flags\":0}"});
  }
  {
    // A folder where the file should go: the finished file cannot replace it.
    TUpdateHarness harness;
    std::filesystem::create_directory(harness.Work() / "folder");
    auto run = harness.Run();
    Fixture fixture(std::vector<Plain>{{"folder", "content"}});
    run->Writer().Begin(fixture.list.data());
    EXPECT_EQ(FileWriteCallback(fixture.body.data(), 1, fixture.body.size(), run.get()), 0u);
    const auto boxes = harness.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("{\"caption\":\"5\",\"text\":\"FILE IN USE!", 0), 0u) << boxes[0];
    EXPECT_TRUE(std::filesystem::is_directory(harness.Work() / "folder"));
    EXPECT_EQ(StagedFilesIn(harness), 0);
  }
  {
    // A write that the file system refuses (here the process's file size limit, as a full
    // disk does): the count written against the count to write, the code and its message.
    TUpdateHarness harness;
    auto run = harness.Run();
    Fixture fixture(std::vector<Plain>{{"big", std::string(300000, 'z')}});
    run->Writer().Begin(fixture.list.data());
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    const std::size_t taken =
        FileWriteCallback(fixture.body.data(), 1, fixture.body.size(), run.get());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(taken, 0u);
    const auto boxes = harness.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("{\"caption\":\"112\",\"text\":\"n = ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("\\nThere is not enough space on the disk.\",\"flags\":16}"),
              std::string::npos)
        << boxes[0];
    EXPECT_FALSE(run->Writer().FileOpen());
    EXPECT_FALSE(harness.Exists("big"));
    EXPECT_EQ(StagedFilesIn(harness), 0);
  }
}

TEST_F(Transfer, HeaderAndManifestCallbacks) {
  // The length sizes both bars, whatever the case of the header's name.
  for (std::string line : {"Content-Length: 1234\r\n", "content-length:1234\r\n"}) {
    FHarness.window.fileBar.max = 1;
    FHarness.window.totalBar.max = 1;
    FHarness.window.totalBar.position = 7;
    EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), FRun.get()), line.size());
    EXPECT_EQ(Window().fileBar.max, 1234) << line;
    EXPECT_EQ(Window().totalBar.max, 1234) << line;
    EXPECT_EQ(Window().totalBar.position, 0) << line;
  }
  for (std::string line :
       {"X-Original-Content-Length: 9\r\n", "Content-Length: many\r\n", "HTTP/1.1 200 OK\r\n"}) {
    EXPECT_EQ(HeaderCallback(line.data(), 1, line.size(), FRun.get()), line.size());
    EXPECT_EQ(Window().totalBar.max, 1234) << line;
  }
  EXPECT_EQ(FRun->reply.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(FRun->reply.status, 200);
  // A manifest longer than the launcher takes is refused by its length, before its body.
  std::string huge = "Content-Length: " + std::to_string(MaxManifestBytes + 1) + "\r\n";
  EXPECT_EQ(HeaderCallback(huge.data(), 1, huge.size(), FRun.get()), 0u);
  EXPECT_TRUE(FRun->reply.tooLarge);
  EXPECT_EQ(Window().totalBar.max, 1234);

  FRun->manifestData = std::make_unique<TMemoryStream>();
  FRun->startCounter = QueryPerformanceCounter() + 1000000000;  // no time has passed
  FHarness.window.speedText = u"before";
  std::string part = "<files>";
  EXPECT_EQ(ManifestWriteCallback(part.data(), 1, part.size(), FRun.get()), part.size());
  part = std::string(1000000 - 7, ' ');
  EXPECT_EQ(ManifestWriteCallback(part.data(), 1, part.size(), FRun.get()), part.size());
  EXPECT_EQ(FRun->manifestData->Size(), 1000000);
  EXPECT_EQ(Window().sizeText, u"1.0 MB of 0.0 MB");
  EXPECT_EQ(Window().totalBar.position, 1000000);
  EXPECT_EQ(Window().speedText, u"before");

  FRun->startCounter = QueryPerformanceCounter() - FRun->counterFrequency;
  part = "</files>";
  ManifestWriteCallback(part.data(), 1, part.size(), FRun.get());
  EXPECT_TRUE(Window().speedText.ends_with(u"KB/s")) << UnicodeToUtf8(Window().speedText);
}

}  // namespace
