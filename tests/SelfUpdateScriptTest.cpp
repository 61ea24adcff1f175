#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "Units/UpdateScript.h"
#include "platform/FileApi.h"
#include "platform/ProcessStart.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// mkdtemp writes the generated name into its argument, so the pattern must be a writable array;
// the returned path holds its own copy.
fs::path MakeTempDir() {
  char pattern[] = "/tmp/selfupdate-XXXXXX";
  return fs::path(::mkdtemp(pattern));
}

}  // namespace

TEST(UpdateBatch, LinesAreTheHandOverTextsEndedByCrLf) {
  UpdateScriptInput input{4711, u"launcher.exe", u"launcher.exe", true, std::nullopt};
  // Windows won't delete a program that is still running, so the batch retries about once a second
  // while tries is below 30, that is 30 more times. The empty quotes after "start" are the window
  // title; without them the quoted launcher name would be taken for it.
  EXPECT_EQ(BuildUpdateBatch(input),
            "@echo off\r\n"
            "chcp 65001\r\n"
            "taskkill /PID 4711\r\n"
            "ping 127.0.0.1 -n 3 > nul\r\n"
            "set tries=0\r\n"
            ":delete\r\n"
            "del \"launcher.exe\" 2> nul\r\n"
            "if exist \"launcher.exe\" if %tries% lss 30 (set /a tries+=1 > nul & ping 127.0.0.1 "
            "-n 2 > nul & goto delete)\r\n"
            "ren \"launcher.exe.new\" \"launcher.exe\"\r\n"
            "start \"\" \"launcher.exe\"\r\n"
            "del update.bat\r\n");

  // Started under another name: the new file already has its own name, no rename; names are
  // UTF-8 as the code page of line 2 says. The delete waits for the old launcher to end.
  input = {12345678, u"Old Launcher.exe", u"bin\\L\u00e4uncher.exe", false, std::nullopt};
  EXPECT_EQ(BuildUpdateBatch(input),
            "@echo off\r\n"
            "chcp 65001\r\n"
            "taskkill /PID 12345678\r\n"
            "ping 127.0.0.1 -n 3 > nul\r\n"
            "set tries=0\r\n"
            ":delete\r\n"
            "del \"Old Launcher.exe\" 2> nul\r\n"
            "if exist \"Old Launcher.exe\" if %tries% lss 30 (set /a tries+=1 > nul & ping "
            "127.0.0.1 -n 2 > nul & goto delete)\r\n"
            "start \"\" \"bin\\L\xc3\xa4uncher.exe\"\r\n"
            "del update.bat\r\n");

  // A percent sign in the launcher's name is doubled: cmd.exe would read "%...%" as a variable.
  input = {99, u"Game 100%.exe", u"launcher.exe", false, std::nullopt};
  const std::string batch = BuildUpdateBatch(input);
  EXPECT_NE(batch.find("del \"Game 100%%.exe\" 2> nul\r\n"), std::string::npos) << batch;
  // The signs around tries stay single because the script does mean that variable to be expanded.
  EXPECT_NE(batch.find("if exist \"Game 100%%.exe\" if %tries% lss 30"), std::string::npos)
      << batch;
}

TEST(UpdateScript, LinesMirrorTheHandOverSteps) {
  // The old launcher's mode bits go to the new one, with the owner's execute bit and without
  // the set-user-id bit.
  UpdateScriptInput input{4711, u"launcher", u"launcher", true, 04654};
  // 04654 without the set-user-id bit is 654, and the owner's execute bit makes it 754. "kill -0"
  // merely tests whether the process exists; 400 rounds of 5 ms bound the wait to about two
  // seconds. The "./" keeps the shell from searching PATH for the launcher.
  EXPECT_EQ(
      BuildUpdateScript(input),
      "#!/bin/sh\n"
      "export LC_ALL=C.UTF-8\n"
      "kill -TERM 4711\n"
      "i=0; while kill -0 4711 2>/dev/null && [ $i -lt 400 ]; do sleep 0.005; i=$((i+1)); done\n"
      "rm -f -- 'launcher'\n"
      "mv -f -- 'launcher.new' 'launcher'\n"
      "chmod 754 -- './launcher' && './launcher' </dev/null >/dev/null 2>&1 &\n"
      "rm -f -- 'update.sh'\n");

  // Started under another name: the new file was written under its plain path, no rename;
  // without the old mode bits the owner's execute bit is added.
  input = {7, u"old name", u"bin\\it's new", false, std::nullopt};
  // Backslashes in the entry's path become slashes. A single quote can't stand inside single
  // quotes, so the string is closed, an escaped quote added and the string reopened.
  EXPECT_EQ(
      BuildUpdateScript(input),
      "#!/bin/sh\n"
      "export LC_ALL=C.UTF-8\n"
      "kill -TERM 7\n"
      "i=0; while kill -0 7 2>/dev/null && [ $i -lt 400 ]; do sleep 0.005; i=$((i+1)); done\n"
      "rm -f -- 'old name'\n"
      "chmod u+x -- './bin/it'\\''s new' && './bin/it'\\''s new' </dev/null >/dev/null 2>&1 &\n"
      "rm -f -- 'update.sh'\n");
}

TEST(UpdateScript, ReplacesTheLauncherWithItsModeAndStartsTheNewOne) {
  const fs::path dir = MakeTempDir();
  WriteText(dir / "my launcher", "old");
  fs::permissions(dir / "my launcher", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_exec);
  WriteText(dir / "my launcher.new", "#!/bin/sh\necho started > started-marker\n");
  // Not executable, so the new launcher can start only if the script's chmod has worked.
  fs::permissions(dir / "my launcher.new", fs::perms::owner_read | fs::perms::owner_write);

  // Stands in for the running launcher, which the script asks to end.
  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    ::execl("/bin/sleep", "sleep", "30", nullptr);
    ::_exit(127);
  }

  // The mode has to be read now, since the script deletes the old launcher before it sets the new
  // one's mode.
  const UpdateScriptInput input{static_cast<unsigned>(launcher), u"my launcher", u"my launcher",
                                true, FileModeBits(U((dir / "my launcher").string()))};
  ASSERT_EQ(input.launcherMode, 0751u);
  WriteText(dir / "update.sh", BuildUpdateScript(input));
  ASSERT_TRUE(StartDetachedProcess(u"/bin/sh", {U((dir / "update.sh").string())}, U(dir.string())));

  int status = 0;
  // This also reaps the child. An ended but unreaped process still answers "kill -0", which would
  // keep the script waiting to its limit.
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "started-marker"); }, 10s));
  // The new launcher is started in the background, so its marker and the script's removal can come
  // in either order; both need a wait.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(dir / "update.sh"); }, 10s));
  EXPECT_FALSE(fs::exists(dir / "my launcher.new"));
  EXPECT_EQ(ReadText(dir / "my launcher"), "#!/bin/sh\necho started > started-marker\n");
  EXPECT_EQ(fs::status(dir / "my launcher").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_exec);
  fs::remove_all(dir);
}

TEST(ProcessStart, PassesArgumentsWithoutAShell) {
  const fs::path dir = MakeTempDir();
  // One file with exactly this name must appear; a shell would split it at the space and semicolon
  // and run the substitution.
  ASSERT_TRUE(StartDetachedProcess(u"/usr/bin/touch", {u"a b;$(echo c)"}, U(dir.string())));
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir / "a b;$(echo c)"); }, 10s));

  EXPECT_FALSE(StartDetachedProcess(U((dir / "absent").string()), {}, U(dir.string())));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::remove_all(dir);
}

TEST(ProcessStart, EnsureOwnerExecutableAddsOnlyTheOwnersBit) {
  const fs::path dir = MakeTempDir();
  const fs::path game = dir / "game";
  WriteText(game, "#!/bin/sh\n");
  fs::permissions(game, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(EnsureOwnerExecutable(U(game.string())));
  // 0640 becomes 0740: the group can read the file but gains no execute bit.
  EXPECT_EQ(fs::status(game).permissions(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_FALSE(EnsureOwnerExecutable(U((dir / "absent").string())));
  fs::remove_all(dir);
}
