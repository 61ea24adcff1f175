// The self-update: refused self paths and a current launcher inside the test process, and
// the whole hand-over with real launcher binaries: the new launcher arrives, "update.sh"
// puts it in place and starts it, and the new launcher runs its own update.

#include "Units/UpdateSelf.h"

#include "tests/RunProbeFixture.h"
#include "tests/support/ServerTree.h"
#include "tests/support/UpdateServer.h"
#include "tests/support/UpdateHarness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

// Needs UPDATE_SERVER_LOG_REQUESTS=1 when the server starts.
bool Requested(const TUpdateServer& server, const std::string& request) {
  // A plain substring search, so the request matches whatever follows it in the log line, such as
  // a protocol version.
  return server.Log().find("request: " + request) != std::string::npos;
}

// ---- UpdateSelf inside the test process (the test program is the running launcher) ----

struct TPathCase {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  std::string path;  // UTF-8
};

// GoogleTest finds this by argument lookup and prints the readable name; the path may hold control
// characters.
void PrintTo(const TPathCase& row, std::ostream* out) { *out << row.name; }

class SelfPathRefused : public ::testing::TestWithParam<TPathCase> {};

// Apart from its path the entry is good: the compressed file is on the server and the digest fits
// its content. The result -1 together with a log free of ".bz2" therefore shows that the path was
// refused before any download.
TEST_P(SelfPathRefused, BeforeAnyTransfer) {
  // Has to come before the server, which takes over the setting when it starts.
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  TUpdateServer server(tree.Root());
  TUpdateHarness harness;
  auto run = harness.Run(server.BaseUrl());
  run->transferHandle = curl_easy_init();
  // Any value other than 3 would do; it makes the change to the failure status visible.
  harness.window.statusTag = 8;

  const UnicodeString path = Utf8ToUnicode(GetParam().path);
  tree.WriteRaw("launcher.bz2", TServerTree::Compress("new launcher"));
  const File self(false, false, path, Utf8ToUnicode(TServerTree::Md5Hex("new launcher")), 30, 0);
  EXPECT_EQ(UpdateSelf(*run, self), -1);

  EXPECT_EQ(harness.window.statusTag, 3);
  EXPECT_EQ(harness.window.statusText, u"Could not update files");
  const auto boxes = harness.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(JsonField(boxes[0], "caption"), "\"Unable to download...\"");
  EXPECT_EQ(server.Log().find(".bz2"), std::string::npos) << server.Log();
  EXPECT_FALSE(fs::exists(harness.Work() / "update.sh"));
}

// "bin\..\..\launcher" enters one folder and leaves two, ending above the installation. "%63" is
// an encoded "c", so decoding would turn that path into plain "launcher". The line feed would
// start a command of its own in a script. The control character's literal is split in two because
// the "c" after "\x1f" would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Paths, SelfPathRefused,
                         ::testing::Values(TPathCase{"Drive", "C:launcher"},
                                           TPathCase{"DriveRoot", "c:\\launcher"},
                                           TPathCase{"LeadingBackslash", "\\launcher"},
                                           TPathCase{"LeadingSlash", "/tmp/launcher"},
                                           TPathCase{"DotDot", "bin\\..\\..\\launcher"},
                                           TPathCase{"DoubleQuote", "laun\"cher"},
                                           TPathCase{"Percent", "laun%63her"},
                                           TPathCase{"ControlCharacter",
                                                     "laun\x1f"
                                                     "cher"},
                                           TPathCase{"LineFeed", "launcher\nrm -rf x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SelfUpdateCurrent, ALauncherThatMatchesItsEntryChangesNothing) {
  const TScopedEnv logRequests("UPDATE_SERVER_LOG_REQUESTS", "1");
  TServerTree tree;
  TUpdateServer server(tree.Root());
  TUpdateHarness harness;
  auto run = harness.Run(server.BaseUrl());
  harness.window.statusTag = 8;
  harness.window.statusText = u"before";

  // The test program is the running launcher here, so the digest of its own executable is the one
  // that counts as current, whatever the entry's path says.
  const std::string own = ReadText("/proc/self/exe");
  const File self(false, false, u"launcher", Utf8ToUnicode(TServerTree::Md5Hex(own)), 10, 0);
  EXPECT_EQ(UpdateSelf(*run, self), 0);
  // Status, window calls and boxes must all be untouched: a current launcher returns 0 without a
  // trace in the window.
  EXPECT_EQ(harness.window.statusTag, 8);
  EXPECT_EQ(harness.window.statusText, u"before");
  EXPECT_THAT(harness.window.calls, IsEmpty());
  EXPECT_THAT(harness.Boxes(), IsEmpty());
  EXPECT_EQ(server.Log().find(".bz2"), std::string::npos) << server.Log();
}

// ---- The hand-over with real binaries ----

const std::vector<TreeFile> Game = {{"readme.txt", "Read me.\n", false, false, 1.0},
                                    {"data\\a.txt", "a", false, false, 2.0}};

// Text after the last line feed is dropped: "a\nb" gives just "a". A script line thus counts only
// once it is complete.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A launcher whose bytes differ from the installed one (other settings text).
std::string NewLauncher(const TTempDir& dir, const std::string& baseUrl) {
  const fs::path path = dir / "new-launcher";
  // The extra text changes the digest; without it the copy could equal the installed launcher and
  // no hand-over would start. The base URL is passed on because the new launcher runs its own
  // update from it.
  TInstallation::MakeLauncher(path, baseUrl, "the new one");
  return ReadText(path);
}

// The final lines of launcher runs that finished their update (status row 6 or 7).
std::vector<std::string> FinishedRuns(const TInstallation& installation) {
  // The probe log collects the lines of the old and the new launcher alike, so the status tells
  // which runs got to their end.
  std::vector<std::string> finished;
  for (const std::string& line : installation.ProbeLines()) {
    // JsonField returns raw JSON, so a number compares without quotes, while text values keep
    // theirs.
    const std::string tag = JsonField(line, "tag");
    if (tag == "6" || tag == "7") finished.push_back(line);
  }
  return finished;
}

// Waits until the script has run and the launcher it started has finished its own run.
void WaitForHandOver(const TInstallation& installation) {
  // Both conditions are needed: the script deletes itself while the launcher it started in the
  // background may still be updating. A failed ASSERT leaves only this helper, and the calling
  // test goes on.
  ASSERT_TRUE(TInstallation::WaitUntil([&] {
    return !fs::exists(installation.Folder() / "update.sh") && !FinishedRuns(installation).empty();
  })) << ::testing::PrintToString(installation.ProbeLines());
}

// Members are built in this order and destroyed in reverse: the logging variable must be set and
// the tree exist before the server starts, and the server goes away before its tree does.
class SelfUpdate : public ::testing::Test {
 protected:
  TScopedEnv FLogRequests{"UPDATE_SERVER_LOG_REQUESTS", "1"};
  TServerTree FTree;
  TUpdateServer FServer{FTree.Root()};
  TTempDir FDir{"new-launcher"};
};

TEST_F(SelfUpdate, HandsOverToTheNewLauncherWhichRunsItsOwnUpdate) {
  TInstallation installation(FServer.BaseUrl());
  const std::string fresh = NewLauncher(FDir, FServer.BaseUrl());
  const TreeFile self{"launcher", fresh};
  FTree.Publish(Game, &self);

  // The old launcher is readable and runnable by everyone, and the new one stays so.
  fs::permissions(installation.Launcher(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
  // The entry has the running launcher's own name, so the download is put beside it as
  // "launcher.new" until the script has removed the old file.
  const auto handOver = installation.RunHandingOver("launcher.new");
  // The script asks the old launcher to end; it may be on its way out already.
  EXPECT_THAT(handOver.result.exitCode, ::testing::AnyOf(0, 128 + SIGTERM)) << handOver.result.err;
  EXPECT_EQ(handOver.newFile, fresh);
  const auto script = Lines(handOver.script);
  // Eight lines with the rename; a launcher under another name gets seven.
  ASSERT_EQ(script.size(), 8u);
  EXPECT_EQ(script[0], "#!/bin/sh");
  // The process id isn't known beforehand, but it must not start with 0: "kill -TERM 0" would
  // signal the script's whole process group.
  EXPECT_THAT(script[2], MatchesRegex("kill -TERM [1-9][0-9]*"));
  EXPECT_THAT(script[3], MatchesRegex("i=0; while kill -0 [1-9][0-9]* 2>/dev/null && \\[ \\$i -lt "
                                      "400 \\]; do sleep 0.005; i=\\$\\(\\(i\\+1\\)\\); done"));
  EXPECT_EQ(script[4], "rm -f -- 'launcher'");
  EXPECT_EQ(script[5], "mv -f -- 'launcher.new' 'launcher'");
  // 755 is the mode given to the old launcher above, not that of the downloaded file.
  EXPECT_EQ(script[6], "chmod 755 -- './launcher' && './launcher' </dev/null >/dev/null 2>&1 &");
  EXPECT_EQ(script[7], "rm -f -- 'update.sh'");
  EXPECT_THAT(installation.Boxes(), IsEmpty());

  WaitForHandOver(installation);
  EXPECT_EQ(ReadText(installation.Launcher()), fresh);
  EXPECT_EQ(fs::status(installation.Launcher()).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_FALSE(fs::exists(installation.Folder() / "launcher.new"));
  EXPECT_EQ(ReadText(installation.Folder() / "readme.txt"), "Read me.\n");
  // The first finished run is the new launcher's, started by the script, and it must end with
  // status 6.
  EXPECT_EQ(JsonField(FinishedRuns(installation).at(0), "tag"), "6");
  EXPECT_THAT(installation.Boxes(), IsEmpty());
}

TEST_F(SelfUpdate, AnEntryEqualToTheRunningLauncherIsNotFetched) {
  TInstallation installation(FServer.BaseUrl());
  // Read after the settings were written, so the published bytes and their digest are those of the
  // file that will run.
  const TreeFile self{"launcher", ReadText(installation.Launcher())};
  FTree.Publish(Game, &self);

  const TRunResult result = installation.Run();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(JsonField(result.out, "tag"), "6") << result.out;
  // Shows that the run reached the server and that requests are logged; otherwise the missing
  // launcher request below would prove nothing.
  EXPECT_TRUE(Requested(FServer, "GET /files.xml")) << FServer.Log();
  EXPECT_FALSE(Requested(FServer, "GET /launcher.bz2")) << FServer.Log();
  EXPECT_FALSE(fs::exists(installation.Folder() / "update.sh"));
  EXPECT_FALSE(fs::exists(installation.Folder() / "launcher.new"));
}

TEST_F(SelfUpdate, ALauncherUnderAnotherNameIsReplacedByTheEntrysPath) {
  TInstallation installation(FServer.BaseUrl(), "old-launcher");
  const std::string fresh = NewLauncher(FDir, FServer.BaseUrl());
  const TreeFile self{"launcher", fresh};
  FTree.Publish(Game, &self);
  // Left by an earlier attempt: never checked, so never put in place.
  WriteText(installation.Folder() / "launcher.new", "#!/bin/sh\necho stale\n");

  // Old and new file have different names and can lie side by side, so the download goes straight
  // to its final name.
  const auto handOver = installation.RunHandingOver("launcher");
  EXPECT_EQ(handOver.newFile, fresh);  // no ".new"
  const auto script = Lines(handOver.script);
  ASSERT_EQ(script.size(), 7u) << ::testing::PrintToString(script);
  EXPECT_EQ(script[4], "rm -f -- 'old-launcher'");
  // An octal mode shows that the old launcher's mode was read; without it the script would say
  // "u+x". The digits depend on the probe file, so they are left open.
  EXPECT_THAT(script[5], MatchesRegex("chmod [0-7]+ -- './launcher' && './launcher' </dev/null "
                                      ">/dev/null 2>&1 &"));

  WaitForHandOver(installation);
  // The script removes the launcher under the name it ran as, not under the entry's.
  EXPECT_FALSE(fs::exists(installation.Folder() / "old-launcher"));
  EXPECT_EQ(ReadText(installation.Folder() / "launcher"), fresh);
}

TEST_F(SelfUpdate, ASelfPathWithAFolderTravelsWithAnEscapedSeparator) {
  TInstallation installation(FServer.BaseUrl());
  fs::create_directory(installation.Folder() / "bin");
  const std::string fresh = NewLauncher(FDir, FServer.BaseUrl());
  const TreeFile self{"bin\\launcher", fresh};
  FTree.Publish(Game, &self);

  // On disk the entry's backslash is a folder separator, so the file to capture is "bin/launcher".
  const auto handOver = installation.RunHandingOver("bin/launcher");
  // In the URL the separator is escaped as %2F and the whole path stays a single segment.
  EXPECT_TRUE(Requested(FServer, "GET /bin%2Flauncher.bz2")) << FServer.Log();
  EXPECT_EQ(handOver.newFile, fresh);
  const auto script = Lines(handOver.script);
  EXPECT_THAT(script, ::testing::Contains(MatchesRegex(
                          "chmod [0-7]+ -- './bin/launcher' && './bin/launcher' </dev/null "
                          ">/dev/null 2>&1 &")));
  // The test must not return earlier: the installation's folders would be removed while the new
  // launcher still works in them.
  WaitForHandOver(installation);
}

TEST_F(SelfUpdate, ALauncherThatFailsItsDigestIsNotHandedOver) {
  // Only the installed launcher uses the address that delivers wrong file content; the published
  // launcher and its digest are good, so the mismatch arises in the transfer.
  TInstallation installation(FServer.BaseUrl("fault/file-wrong"));
  const TreeFile self{"launcher", NewLauncher(FDir, FServer.BaseUrl())};
  // Kept from before the run, to show at the end that a refused download leaves the installed
  // launcher as it was.
  const std::string old = ReadText(installation.Launcher());
  FTree.Publish(Game, &self);

  const TRunResult result = installation.Run();
  // A failed self-update isn't a failed process: the launcher ends normally and shows the outcome
  // in its status, with the start button still enabled.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(JsonField(result.out, "tag"), "3") << result.out;
  EXPECT_EQ(JsonField(result.out, "status"), "\"Could not update files\"");
  EXPECT_EQ(JsonField(result.out, "startEnabled"), "true");
  const auto boxes = installation.Boxes();
  // The order matters: first the reason, then the box that names the file.
  ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(JsonField(boxes[0], "text"), "\"Hashes mismatch!\"");
  EXPECT_EQ(JsonField(boxes[1], "caption"), "\"Unable to download...\"");
  EXPECT_EQ(JsonField(boxes[1], "text"), "\"launcher\"");
  EXPECT_FALSE(fs::exists(installation.Folder() / "update.sh"));
  EXPECT_EQ(ReadText(installation.Launcher()), old);
}

}  // namespace
