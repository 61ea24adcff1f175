// The publishing tool, run as a real program on folders made by the test; what it wrote is
// read back with the launcher's manifest reader and checked with the system's md5sum and
// bzip2 tools.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "Units/Manifest.h"
#include "Units/ManifestSignature.h"

namespace fs = std::filesystem;

namespace {

// Outcome of one shell command. A status of -1 means that popen failed or that the shell did not
// exit normally, so it can never be mistaken for a real exit code. The output holds stdout and
// stderr in one string.
struct Result {
  int status = -1;
  std::string output;
};

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the command through the shell and collects what it prints. The appended redirection binds
// to the last command of a pipeline only, so stderr of earlier stages is not captured.
Result Shell(const std::string& command) {
  Result run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The arguments are pasted into the command line as shell text, so callers must quote paths and
// patterns themselves.
Result Publish(const std::string& arguments) {
  return Shell(Quote(PUBLISH_PATH) + " " + arguments);
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates missing parent folders and replaces an existing file. The file gets the current time, so
// a test that depends on stamps calls SetMtime after Write, not before.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the modification time; the stamp publish gives a new file is this time in seconds.
void SetMtime(const fs::path& file, std::int64_t seconds, long nanoseconds) {
  // The first element is the access time and the second the modification time. A failing ASSERT
  // here leaves only this helper, and the calling test goes on.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Takes the 32 hex digits that start md5sum's line and lets File turn them into bytes. The path
// must hold no backslash or newline, since GNU md5sum then puts a backslash before the digits.
std::array<std::uint8_t, 16> Md5Sum(const fs::path& file) {
  const Result run = Shell("md5sum " + Quote(file.string()));
  File record;
  record.HashFromText(Utf8ToUnicode(run.output.substr(0, 32)));
  return record.hash;
}

// Drops the exit status, but an error message from bzip2 lands in the returned text, so comparing
// it with the expected content still fails.
std::string Bunzip(const fs::path& file) {
  return Shell("bzip2 -dc " + Quote(file.string())).output;
}

// Gives each test a folder of its own: game is the input, tree is what publish writes, and root
// also takes files that must lie outside both, such as keys. Only game is made in advance, so the
// first publish has to create tree.
class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array,
    // and root is assigned only after the call.
    char pattern[] = "/tmp/publish-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    game = root / "game";
    tree = root / "tree";
    fs::create_directories(game);
    // Child processes inherit the environment, so a value set outside the test run would otherwise
    // reach publish.
    unsetenv("LAUNCHER_MSGBOX_LOG");
  }
  void TearDown() override { fs::remove_all(root); }

  // The options are raw shell text placed before the two folders, and only the folders are quoted
  // here.
  Result PublishGame(const std::string& options = "") {
    return Publish(options + " " + Quote(game.string()) + " " + Quote(tree.string()));
  }
  // The launcher's own entry comes back through self and is not part of the returned set. A parse
  // failure is recorded without stopping the test, because ASSERT cannot be used in a function
  // that returns a value.
  ManifestSet ReadManifest(File& self) {
    ManifestSet manifest;
    EXPECT_TRUE(ParseManifest(ReadAll(tree / "files.xml"), manifest, self));
    return manifest;
  }
  // Looks an entry up with a key that has only its path filled in. The result refers into the
  // manifest, which must outlive it. A missing entry throws, which fails the test instead of
  // dereferencing end().
  const File& Entry(const ManifestSet& manifest, const UnicodeString& path) {
    File key;
    key.path = path;
    const auto found = manifest.find(key);
    if (found == manifest.end()) throw std::runtime_error("no entry " + UnicodeToUtf8(path));
    return *found;
  }

  fs::path root, game, tree;
};

TEST_F(PublishTest, RoundTripsThroughTheManifestReader) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // That is 9,737,184 bytes, more than ten of the 900,000-byte blocks that bzip2 -9 works with, so
  // the stream has many blocks to put together in order.
  std::string large(9 * 1024 * 1024 + 300000, '\0');  // random bytes stay above 9 MiB as .bz2
  for (char& c : large) c = static_cast<char>(random());
  // The relative name is the path on disk with slashes, and path is the form expected in the
  // manifest, with backslashes. The two flags are what the --critical and --once patterns below
  // should produce.
  struct Source {
    const char* relative;
    UnicodeString path;
    std::string bytes;
    bool critical, once;
  };
  const Source sources[] = {
      {"top.txt", u"top.txt", "at the top\n", false, false},
      {"Data/My File.txt", u"Data\\My File.txt", "spaces in the name", false, false},
      {"Data/Sub dir/deeper/a&b <c>.cfg", u"Data\\Sub dir\\deeper\\a&b <c>.cfg", "x=1\n", false,
       true},
      {"Données/ファイル.txt", u"Donn\u00e9es\\\u30d5\u30a1\u30a4\u30eb.txt", "non-ASCII", false,
       false},
      {"empty.dat", u"empty.dat", "", false, false},
      {"Data/large.bin", u"Data\\large.bin", large, true, false},
  };
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    Write(game / sources[i].relative, sources[i].bytes);
    // A different second for each file would expose stamps swapped between entries. A quarter
    // second is exact in a double, so the comparison below can use equality: the third file must
    // read back as 1700000002.25.
    SetMtime(game / sources[i].relative, 1700000000 + static_cast<std::int64_t>(i), 250000000);
  }
  Write(root / "bin" / "launcher", "the launcher binary");
  Write(game / "launcher", "an older launcher in the game folder");

  // The once pattern is in lower case and stops at one folder level, yet it must match the file in
  // Data/Sub dir/deeper. Matching therefore ignores case and lets the star run across a slash.
  const Result run = PublishGame("--quiet --critical '*.bin' --once 'data/sub dir/*' --self " +
                                 Quote((root / "bin" / "launcher").string()));
  ASSERT_EQ(run.status, 0) << run.output;

  File self;
  const ManifestSet manifest = ReadManifest(self);
  EXPECT_EQ(manifest.size(), std::size(sources));  // the game folder's launcher is the self entry
  for (std::size_t i = 0; i < std::size(sources); ++i) {
    const Source& source = sources[i];
    SCOPED_TRACE(source.relative);
    const File& entry = Entry(manifest, source.path);
    const fs::path bz2 = tree / (std::string(source.relative) + ".bz2");
    EXPECT_EQ(entry.path, source.path);
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(fs::file_size(bz2)));
    EXPECT_EQ(entry.hash, Md5Sum(game / source.relative));
    EXPECT_EQ(entry.timestamp, 1700000000.25 + static_cast<double>(i));
    EXPECT_EQ(entry.critical, source.critical);
    EXPECT_EQ(entry.once, source.once);
    EXPECT_EQ(entry.length, static_cast<std::int64_t>(source.bytes.size()));
    // Comparing inside EXPECT_TRUE keeps a failure from printing more than 9 MiB of binary data,
    // which EXPECT_EQ would do.
    EXPECT_TRUE(Bunzip(bz2) == source.bytes);
    // Small files on one core each, large ones on every core: the same stream as the tool's.
    EXPECT_TRUE(ReadAll(bz2) ==
                Shell("bzip2 -9 -c < " + Quote((game / source.relative).string())).output);
  }
  EXPECT_GT(Entry(manifest, u"Data\\large.bin").size, 9 * 1024 * 1024);

  EXPECT_EQ(self.path, u"launcher");
  EXPECT_EQ(self.size, static_cast<std::int64_t>(fs::file_size(tree / "launcher.bz2")));
  EXPECT_EQ(self.hash, Md5Sum(root / "bin" / "launcher"));
  EXPECT_EQ(Bunzip(tree / "launcher.bz2"), "the launcher binary");
  EXPECT_EQ(self.length, 19);

  // One entry a line, attributes in the conventional order.
  const std::string xml = ReadAll(tree / "files.xml");
  const File& cfg = Entry(manifest, sources[2].path);
  // Sixteen hex digits and the terminating zero.
  char stamp[17];
  // The manifest writes the bit pattern of the double, not its decimal value. This file's stamp of
  // 1700000002.25 becomes 41D954FC40900000.
  std::snprintf(stamp, sizeof stamp, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(cfg.timestamp)));
  // The line breaks at both ends prove that the entry has a line to itself. Spelling out the whole
  // element also proves that no critical attribute is written for a file without that flag, and
  // that &, < and > are escaped.
  const std::string line =
      "\n<normal path=\"Data\\Sub dir\\deeper\\a&amp;b &lt;c&gt;.cfg\" size=\"" +
      std::to_string(cfg.size) + "\" hash=\"" +
      Shell("md5sum " + Quote((game / sources[2].relative).string())).output.substr(0, 32) +
      "\" timestamp=\"" + stamp + "\" once=\"once\" sha256=\"" +
      Shell("sha256sum " + Quote((game / sources[2].relative).string())).output.substr(0, 64) +
      "\" length=\"4\"/>\n";
  EXPECT_NE(xml.find(line), std::string::npos) << xml;
  // The large file, compressed on every core, carries its SHA-256 as well.
  const std::string largeSum =
      Shell("sha256sum " + Quote((game / "Data/large.bin").string())).output.substr(0, 64);
  EXPECT_NE(xml.find("sha256=\"" + largeSum + "\""), std::string::npos);
}

TEST_F(PublishTest, SecondRunCompressesOnlyWhatChanged) {
  Write(game / "same.txt", "unchanged");
  Write(game / "touched.txt", "touched only");
  Write(game / "edited.txt", "first edit");
  Write(game / "sneaky.txt", "aaaa");
  Write(game / "restored.txt", "a newer version");
  Write(game / "Data/lost.txt", "its .bz2 goes missing");
  for (const char* name :
       {"same.txt", "touched.txt", "edited.txt", "sneaky.txt", "restored.txt", "Data/lost.txt"}) {
    SetMtime(game / name, 1700000000, 0);
  }
  // This is now the highest stamp of the first publish, which the later check on restored.txt has
  // to exceed.
  SetMtime(game / "restored.txt", 1700000500, 0);
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  File self;
  const ManifestSet first = ReadManifest(self);
  // The write time of the stream shows whether the second run rewrote the file, even if it would
  // have written the same bytes.
  const auto sameWritten = fs::last_write_time(tree / "same.txt.bz2");

  SetMtime(game / "touched.txt", 1700000900, 0);      // same bytes, newer time
  Write(game / "edited.txt", "second edit, longer");  // new bytes, new time
  SetMtime(game / "edited.txt", 1700000800, 0);
  Write(game / "sneaky.txt", "bbbb");  // new bytes, same size and time
  SetMtime(game / "sneaky.txt", 1700000000, 0);
  Write(game / "restored.txt", "an older version");  // new bytes, time went back
  SetMtime(game / "restored.txt", 1600000000, 0);
  fs::remove(tree / "Data/lost.txt.bz2");

  Result run = PublishGame("--quiet");
  ASSERT_EQ(run.status, 0) << run.output;
  // The four are touched, edited, restored and lost. A newer time alone is enough for touched.txt
  // to be compressed again, while same.txt and sneaky.txt pass as unchanged because size and time
  // agree.
  EXPECT_NE(run.output.find("(4 compressed, 2 unchanged)"), std::string::npos) << run.output;
  EXPECT_EQ(fs::last_write_time(tree / "same.txt.bz2"), sameWritten);
  ManifestSet second = ReadManifest(self);
  EXPECT_EQ(Entry(second, u"same.txt").timestamp, 1700000000.0);
  EXPECT_EQ(Entry(second, u"touched.txt").timestamp, 1700000000.0);  // content decides
  EXPECT_EQ(Entry(second, u"edited.txt").timestamp, 1700000800.0);
  EXPECT_EQ(Entry(second, u"edited.txt").hash, Md5Sum(game / "edited.txt"));
  // The file's own time, 1600000000, lies below the stamp already published for it. New content
  // must still get a higher stamp, so the file time cannot be used as it is.
  EXPECT_GT(Entry(second, u"restored.txt").timestamp, 1700000500.0);  // above all published
  EXPECT_EQ(Bunzip(tree / "restored.txt.bz2"), "an older version");
  EXPECT_EQ(Bunzip(tree / "Data/lost.txt.bz2"), "its .bz2 goes missing");
  // Size and time cannot tell this change; --force can.
  EXPECT_EQ(Entry(second, u"sneaky.txt").hash, Entry(first, u"sneaky.txt").hash);

  run = PublishGame("--quiet --force");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("(6 compressed, 0 unchanged)"), std::string::npos) << run.output;
  const ManifestSet forced = ReadManifest(self);
  EXPECT_EQ(Entry(forced, u"sneaky.txt").hash, Md5Sum(game / "sneaky.txt"));
  // The time of sneaky.txt equals its old stamp, so its new content needs one above those already
  // issued, including the one restored.txt got in the second run. The bytes of same.txt did not
  // change, so its stamp stays even under --force.
  EXPECT_GT(Entry(forced, u"sneaky.txt").timestamp, Entry(second, u"restored.txt").timestamp);
  EXPECT_EQ(Entry(forced, u"same.txt").timestamp, 1700000000.0);
  EXPECT_EQ(Bunzip(tree / "sneaky.txt.bz2"), "bbbb");
}

TEST_F(PublishTest, RefusesNamesTheLauncherCannotUse) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string message;
  };
  // In the UTF-8 case the byte E9 announces a sequence of three bytes, but the full stop after it
  // cannot continue one.
  const Case cases[] = {
      {"names equal but for case", {"Data/a.txt", "data/A.TXT"}, "differ only in letter case"},
      {"a backslash in a name", {"odd\\name.txt"}, "odd\\name.txt holds a backslash"},
      {"the batch separator in a name", {"a*b.txt"}, "a*b.txt holds a \"*\""},
      {"a name that is not UTF-8", {"caf\xe9.txt"}, "is not UTF-8"},
      {"a name that looks like a drive", {"c:boot.ini"}, "would leave the installation folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders start empty for each case, so neither an earlier bad name nor an earlier
    // manifest can decide the result.
    fs::remove_all(game);
    fs::remove_all(tree);
    Write(game / "fine.txt", "fine");
    for (const std::string& name : c.names) Write(game / name, "x");
    const Result run = PublishGame();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(tree / "files.xml"));
    // The good file has no stream either, which shows that names are checked before anything is
    // compressed into the tree.
    EXPECT_FALSE(fs::exists(tree / "fine.txt.bz2"));
  }
  // What --exclude leaves out is not refused.
  const Result run = PublishGame("--exclude 'c:*'");
  // The game folder still holds fine.txt and c:boot.ini from the last case, and the pattern takes
  // the second one out.
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace

namespace {

// The highest stamp belongs to a file that is later removed. After the second publish no live
// entry carries 1700000900, so the tree has to remember that value apart from its entries.
TEST_F(PublishTest, FreshFolderStampsStayAboveEveryStampIssued) {
  Write(game / "kept.txt", "kept");
  Write(game / "edited.txt", "first");
  Write(game / "gone.txt", "removed later");
  SetMtime(game / "kept.txt", 1700000000, 0);
  SetMtime(game / "edited.txt", 1700000100, 0);
  SetMtime(game / "gone.txt", 1700000900, 0);  // the highest stamp, then removed
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  fs::remove(game / "gone.txt");
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  File self;
  const ManifestSet live = ReadManifest(self);
  ASSERT_EQ(live.size(), 2u);

  // Into a fresh folder, with a changed file whose time went back below every stamp.
  Write(game / "edited.txt", "second, from an older copy");
  SetMtime(game / "edited.txt", 1600000000, 0);
  const fs::path fresh = root / "fresh";
  // The fresh folder has no manifest of its own, so both the unchanged stream of kept.txt and the
  // highest stamp issued must come from the tree named by --previous.
  const Result run = Publish("--quiet --previous " + Quote(tree.string()) + " " +
                             Quote(game.string()) + " " + Quote(fresh.string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("(1 compressed, 1 unchanged)"), std::string::npos) << run.output;
  ManifestSet next;
  ASSERT_TRUE(ParseManifest(ReadAll(fresh / "files.xml"), next, self));
  EXPECT_GT(Entry(next, u"edited.txt").timestamp, 1700000900.0) << "above the removed file's";
  EXPECT_EQ(Entry(next, u"kept.txt").timestamp, 1700000000.0);
  EXPECT_EQ(Bunzip(fresh / "kept.txt.bz2"), "kept") << "linked in from the live tree";
  EXPECT_EQ(Bunzip(fresh / "edited.txt.bz2"), "second, from an older copy");

  // Without --previous the fresh folder knows nothing; the target's own files.xml counts.
  const Result again = Publish("--quiet " + Quote(game.string()) + " " + Quote(fresh.string()));
  ASSERT_EQ(again.status, 0) << again.output;
  ManifestSet third;
  ASSERT_TRUE(ParseManifest(ReadAll(fresh / "files.xml"), third, self));
  // The file's time is still 1600000000, far below its issued stamp. An unchanged file must keep
  // the issued stamp and not fall back to its time.
  EXPECT_EQ(Entry(third, u"edited.txt").timestamp, Entry(next, u"edited.txt").timestamp);
}

TEST_F(PublishTest, PruneRemovesStreamsOfRemovedFilesAndDryRunWritesNothing) {
  Write(game / "a.txt", "a");
  Write(game / "Data/old/b.txt", "b");
  Write(game / "Data/c.txt", "c");
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  fs::remove_all(game / "Data/old");
  Write(game / "new.txt", "new");
  // Pruning must leave this alone, since it is not a .bz2 stream.
  Write(tree / "unrelated.txt", "not a stream");

  const std::string before = ReadAll(tree / "files.xml");
  // Combining both options shows that a dry run reports what --prune would delete without deleting
  // it.
  const Result dry = PublishGame("--quiet --dry-run --prune");
  ASSERT_EQ(dry.status, 0) << dry.output;
  for (const char* line : {"new       new.txt\n", "remove    Data\\old\\b.txt\n",
                           "prune     Data/old/b.txt.bz2\n", "nothing was written"}) {
    EXPECT_NE(dry.output.find(line), std::string::npos) << line << "\n" << dry.output;
  }
  EXPECT_EQ(ReadAll(tree / "files.xml"), before);
  EXPECT_FALSE(fs::exists(tree / "new.txt.bz2"));

  // This run drops b.txt from files.xml but leaves its stream. The pruning run after it must
  // therefore find a stream that the latest manifest no longer names.
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  EXPECT_TRUE(fs::exists(tree / "Data/old/b.txt.bz2")) << "kept without --prune";
  const Result run = PublishGame("--quiet --prune");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 stale .bz2 removed"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(tree / "Data/old")) << "the folder it left empty goes too";
  for (const char* kept : {"a.txt.bz2", "Data/c.txt.bz2", "new.txt.bz2", "unrelated.txt"}) {
    EXPECT_TRUE(fs::exists(tree / kept)) << kept;
  }
}

TEST_F(PublishTest, VerifyFindsADamagedTree) {
  Write(game / "a.txt", std::string(5000, 'a'));
  Write(game / "Data/b.txt", "b");
  Write(game / "Data/c.txt", "c");
  Write(game / "Data/d.txt", "d");
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  // The intact tree passes first, so the failures below can only come from the damage done after
  // it.
  Result run = Publish("--verify " + Quote(tree.string()));
  EXPECT_EQ(run.status, 0) << run.output;

  std::string bz2 = ReadAll(tree / "a.txt.bz2");
  // Flips one bit in the middle of the stream and leaves its length as it was.
  bz2[bz2.size() / 2] ^= 0x10;
  Write(tree / "a.txt.bz2", bz2);                                          // damaged
  // This copy must be made before the next line changes c.txt.bz2. It is a whole stream with the
  // wrong content, so b.txt fails on its decoded bytes and not on trailing data.
  Write(tree / "Data/b.txt.bz2", ReadAll(tree / "Data/c.txt.bz2"));        // another file's
  Write(tree / "Data/c.txt.bz2", ReadAll(tree / "Data/c.txt.bz2") + "x");  // data after it
  // The right MD5 with another file's SHA-256, as a collision would give.
  const std::string xml = ReadAll(tree / "files.xml");
  const std::string dSum = Shell("sha256sum " + Quote((game / "Data/d.txt").string())).output;
  const std::string aSum = Shell("sha256sum " + Quote((game / "a.txt").string())).output;
  // Puts the 64 digits of a.txt's sum exactly where those of d.txt stood and keeps the rest of the
  // manifest. The stream and MD5 of d.txt stay right, so only the SHA-256 check can catch it.
  Write(tree / "files.xml", xml.substr(0, xml.find(dSum.substr(0, 64))) + aSum.substr(0, 64) +
                                xml.substr(xml.find(dSum.substr(0, 64)) + 64));
  run = Publish("--verify " + Quote(tree.string()));
  EXPECT_EQ(run.status, 1);
  // Each damaged entry has its own message, and the final count shows that verifying goes on after
  // the first failure.
  for (const char* line :
       {"a.txt.bz2 is not a whole bzip2 stream", "b.txt.bz2 decodes to bytes", "c.txt.bz2 has",
        "d.txt.bz2 decodes to bytes of another SHA-256", "4 of 4 entries do not check"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
}

TEST_F(PublishTest, LinksInsideArePublishedAndLinksOutRefused) {
  Write(game / "Data/real.txt", "through the link");
  // The target is relative to the link's own folder, so it names Data/real.txt.
  fs::create_symlink("real.txt", game / "Data/alias.txt");
  fs::create_directory_symlink("Data", game / "DataLink");
  Result run = PublishGame("--quiet");
  ASSERT_EQ(run.status, 0) << run.output;
  File self;
  const ManifestSet manifest = ReadManifest(self);
  // The two names in Data are published again under DataLink, which makes four entries from one
  // real file.
  EXPECT_EQ(manifest.size(), 4u);
  EXPECT_EQ(Bunzip(tree / "Data/alias.txt.bz2"), "through the link");
  EXPECT_EQ(Bunzip(tree / "DataLink/alias.txt.bz2"), "through the link");
  // symlink_status does not follow links, so this proves that the stream is a file of its own and
  // not a link copied into the tree.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tree / "Data/alias.txt.bz2")));

  Write(root / "outside.txt", "secret");
  // Each make function adds one bad item to a game folder that is otherwise fine, so the refusal
  // and its message can come only from that item.
  const struct {
    const char* what;
    std::function<void()> make;
    std::string message;
  } cases[] = {
      {"a file link out", [&] { fs::create_symlink(root / "outside.txt", game / "out.txt"); },
       "out.txt is a link that leaves the game folder (to " + (root / "outside.txt").string()},
      {"a folder link out", [&] { fs::create_directory_symlink(root, game / "up"); },
       "up is a link that leaves the game folder"},
      {"a link to nothing", [&] { fs::create_symlink("nowhere", game / "dangling"); },
       "dangling is a link that names nothing"},
      {"a loop", [&] { fs::create_directory_symlink("..", game / "Data/loop"); },
       "Data/loop is a link to a folder it lies in"},
      {"a dot file", [&] { Write(game / "Data/.hidden", "x"); }, "Data/.hidden starts with a dot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::string before = ReadAll(tree / "files.xml");
    run = PublishGame("--quiet");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(ReadAll(tree / "files.xml"), before);
    // Removing a name that does not exist is no error, so one list serves all cases. remove
    // deletes a link itself and not its target, which matters for up, as it points at the test's
    // root folder.
    for (const char* name : {"out.txt", "up", "dangling", "Data/loop", "Data/.hidden"}) {
      fs::remove(game / name);
    }
  }
  EXPECT_FALSE(fs::exists(root / "tree" / "out.txt.bz2"));

  if (::geteuid() != 0) {  // root reads every folder
    fs::create_directories(game / "Locked/inner");
    fs::permissions(game / "Locked", fs::perms::none);
    run = PublishGame("--quiet");
    // The permissions come back right after the run, because TearDown could not otherwise empty
    // the folder.
    fs::permissions(game / "Locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("Locked/ cannot be read: Permission denied"), std::string::npos)
        << run.output;
  }
}

// Wrong command lines exit with 2, while a refused or failed publish exits with 1. The two line
// breaks counted are the end of the message and the end of the hint after it.
TEST_F(PublishTest, UsageErrorsTakeOneLine) {
  for (const std::string& arguments :
       {std::string("--jobs 0 a b"), std::string("--frobnicate a b"), std::string("only-one"),
        std::string("--self-path x a b"), std::string("--verify a b"),
        std::string("--verify --prune a"), std::string("--critical")}) {
    const Result run = Publish(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
    EXPECT_NE(run.output.find("\nTry 'publish --help'.\n"), std::string::npos) << run.output;
  }
  // A launcher binary that is missing is no name to leave out with --exclude.
  Write(game / "a.txt", "a");
  const Result run = PublishGame("--self " + Quote((root / "nonexistent").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("nonexistent cannot be read"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("--exclude"), std::string::npos) << run.output;
  const Result version = Publish("--version");
  EXPECT_EQ(version.output, std::string("publish ") + PROJECT_VERSION + "\n");
}

// Keys made by publish keygen sign files.xml as the openssl tool checks it; every entry
// carries its file's SHA-256 and the root a version that grows with every publish, also into a
// fresh folder; two keys give two signatures; an unsigned publish takes the stale signature
// away.
TEST_F(PublishTest, SignsTheManifestWithKeysItMakes) {
  const fs::path keys = root / "keys";
  fs::create_directories(keys);
  // Without --public the public half goes next to the private key, with .pub added to its name.
  // The second key tests the option that names another place.
  Result run = Publish("keygen " + Quote((keys / "old.pem").string()));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(Publish("keygen --public " + Quote((keys / "new.pub.pem").string()) + " " +
                    Quote((keys / "new.pem").string()))
                .status,
            0);
  // The comparison is exact, so any access for group or others fails it as well as a missing owner
  // right.
  EXPECT_EQ(fs::status(keys / "old.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Takes the last 32 bytes of the DER form, which are the key itself without its wrapper, and
  // hashes them. The fingerprint printed by keygen must be the SHA-256 of those bytes alone.
  const std::string fingerprint =
      Shell("openssl pkey -pubin -in " + Quote((keys / "old.pem.pub").string()) +
            " -outform DER | tail -c 32 | sha256sum")
          .output.substr(0, 64);
  EXPECT_NE(run.output.find("fingerprint: " + fingerprint + "\n"), std::string::npos) << run.output;
  run = Publish("keygen " + Quote((keys / "old.pem").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("an existing key is never replaced"), std::string::npos);

  // True only if openssl accepts this one signature over the whole of files.xml. The tool reads
  // the signature from a file, so each call overwrites one.sig, which lies outside both game and
  // tree.
  const auto verifies = [&](const fs::path& folder, const std::string& publicKey,
                            const std::string& signature) {
    Write(root / "one.sig", signature);
    return Shell("openssl pkeyutl -verify -pubin -inkey " + Quote(publicKey) + " -rawin -in " +
                 Quote((folder / "files.xml").string()) + " -sigfile " +
                 Quote((root / "one.sig").string()))
               .status == 0;
  };
  // Returns the manifest's version after checking each entry's SHA-256 against the file now in the
  // game folder. Call it before that folder is edited again, or the digests will no longer match.
  const auto signedVersion = [&](const fs::path& folder) {
    ManifestSet manifest;
    File self;
    std::uint64_t version = 0;
    EXPECT_TRUE(ParseSignedManifest(ReadAll(folder / "files.xml"), manifest, self, version));
    for (const File& entry : manifest) {
      std::string relative = UnicodeToUtf8(entry.path);
      // Manifest paths use backslashes, while the file on disk needs slashes.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const std::string sum = Shell("sha256sum " + Quote((game / relative).string())).output;
      EXPECT_EQ(HexFromBytes(*entry.sha256), sum.substr(0, 64)) << UnicodeToUtf8(entry.path);
    }
    return version;
  };

  Write(game / "a.txt", "a");
  Write(game / "Data/b.txt", "b");
  run = PublishGame("--quiet --sign " + Quote((keys / "old.pem").string()));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(", signed)"), std::string::npos) << run.output;
  EXPECT_TRUE(verifies(tree, (keys / "old.pem.pub").string(), ReadAll(tree / "files.xml.sig")));
  // The key that did not sign must be rejected, which also shows that verifies can return false.
  EXPECT_FALSE(verifies(tree, (keys / "new.pub.pem").string(), ReadAll(tree / "files.xml.sig")));
  const std::uint64_t first = signedVersion(tree);
  // The version is at least the time in seconds, with a minute allowed for the publish and the
  // checks in between.
  EXPECT_GE(first, static_cast<std::uint64_t>(std::time(nullptr)) - 60);

  // A rotation: both keys sign, each signature verifies under its own key.
  Write(game / "a.txt", "a, edited");
  run = PublishGame("--quiet --sign " + Quote((keys / "old.pem").string()) + " --sign " +
                    Quote((keys / "new.pem").string()));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string both = ReadAll(tree / "files.xml.sig");
  // The signatures stand one after the other without a separator, in the order of the --sign
  // options, so each can be cut out by its fixed length.
  ASSERT_EQ(both.size(), 2 * SignatureLength);
  EXPECT_TRUE(verifies(tree, (keys / "old.pem.pub").string(), both.substr(0, SignatureLength)));
  EXPECT_TRUE(verifies(tree, (keys / "new.pub.pem").string(), both.substr(SignatureLength)));
  const std::uint64_t second = signedVersion(tree);
  // Both publishes may fall within the same second, so the clock alone would not guarantee a
  // larger version.
  EXPECT_GT(second, first);

  // A fresh folder named after the live tree stays above it, unchanged files keep their
  // digests.
  const fs::path fresh = root / "fresh";
  run = Publish("--quiet --sign " + Quote((keys / "new.pem").string()) + " --previous " +
                Quote(tree.string()) + " " + Quote(game.string()) + " " + Quote(fresh.string()));
  ASSERT_EQ(run.status, 0) << run.output;
  // The text searched for has no closing bracket, because a signed run adds more after the counts.
  EXPECT_NE(run.output.find("(0 compressed, 2 unchanged"), std::string::npos) << run.output;
  EXPECT_GT(signedVersion(fresh), second);

  // Unsigned: the signature that no longer matches is taken away, and said so.
  run = PublishGame("--quiet");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(tree / "files.xml.sig"));
  EXPECT_NE(run.output.find("removed " + (tree / "files.xml.sig").string()), std::string::npos)
      << run.output;
  // The version has to grow on an unsigned publish too, so a later signed one starts above it.
  EXPECT_GT(signedVersion(tree), second);
}

TEST_F(PublishTest, RefusesSigningKeysItCannotUseOrThatWouldBeServed) {
  Write(game / "a.txt", "a");
  ASSERT_EQ(PublishGame("--quiet").status, 0);
  const std::string before = ReadAll(tree / "files.xml");
  ASSERT_EQ(Publish("keygen " + Quote((root / "key.pem").string())).status, 0);
  // These are copies of a usable key, so the first two cases can be refused only for where the key
  // lies.
  fs::copy_file(root / "key.pem", tree / "key.pem");
  fs::copy_file(root / "key.pem", game / "key.pem");
  // A well-formed private key of the wrong algorithm gets past the PEM check and has to be refused
  // for its kind.
  Write(root / "rsa.pem", Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 "
                                "2>/dev/null")
                              .output);
  const struct {
    const char* what;
    fs::path key;
    std::string message;
  } cases[] = {
      {"a key in the served tree", tree / "key.pem", "lies inside the server tree"},
      {"a key in the game folder", game / "key.pem", "lies inside the game folder"},
      {"the public half", root / "key.pem.pub", "holds no PEM private key"},
      {"a key of another kind", root / "rsa.pem", "holds a private key of another kind"},
      {"no file", root / "missing.pem", "missing.pem: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result run = PublishGame("--quiet --sign " + Quote(c.key.string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // The game folder has gained key.pem since the first publish, so a run that went through would
    // list it and change files.xml.
    EXPECT_EQ(ReadAll(tree / "files.xml"), before);
    EXPECT_FALSE(fs::exists(tree / "files.xml.sig"));
  }
}

}  // namespace
