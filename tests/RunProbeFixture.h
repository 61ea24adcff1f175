#pragma once
// An installation folder with a launcher in it, for tests of whole update runs: the launcher
// is a copy of the run probe (tests/probe/RunProbe.cpp) with its settings written by
// packsmith, started in its own folder under the offscreen platform, with the message-box
// log and the probe's own line log in a folder beside it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

// The raw JSON text of `name`'s value in a flat object of the probe or the box log (a
// string keeps its quotes and escapes); empty when `name` is not there.
inline std::string JsonField(const std::string& json, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = json.find(key);
  if (at == std::string::npos) return {};
  std::size_t end = at + key.size();
  if (end < json.size() && json[end] == '"') {
    for (++end; end < json.size() && json[end] != '"'; ++end) {
      if (json[end] == '\\') ++end;
    }
    ++end;
  } else {
    int depth = 0;
    bool inString = false;
    for (; end < json.size(); ++end) {
      const char c = json[end];
      if (inString) {
        if (c == '\\') ++end;
        if (c == '"') inString = false;
        continue;
      }
      if (c == '"') inString = true;
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (depth == 0 && (c == ',' || c == '}')) break;
    }
  }
  return json.substr(at + key.size(), end - at - key.size());
}

inline std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::string text = fs::exists(path) ? ReadText(path) : std::string();
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class TInstallation {
 public:
  // A launcher named `name` in the installation folder, for the server at `baseUrl`. The
  // folder is `folder`, or one of the installation's own when that is empty.
  explicit TInstallation(const std::string& baseUrl, std::string name = "launcher",
                         fs::path folder = {})
      : FName(std::move(name)), FFolder(folder.empty() ? FDir.Path() / "game" : std::move(folder)) {
    fs::create_directories(Folder());
    MakeLauncher(Folder() / FName, baseUrl);
  }

  // The launcher's settings written anew for the server at `baseUrl`. packsmith replaces the
  // file by a rename, so this works also while the file that just ran is still busy.
  void PointAt(const std::string& baseUrl) const {
    const TRunResult result = RunProgram({PACKSMITH_PATH, "settings", Launcher().string(),
                                          "--base-url", baseUrl, "--game-path", "game.exe"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  // packsmith options for the launcher, such as {"--retries", "0"}.
  void Options(const std::vector<std::string>& options) const {
    std::vector<std::string> argv{PACKSMITH_PATH, "options", Launcher().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    const TRunResult result = RunProgram(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  // A copy of the probe at `target` with its settings; `extra` makes copies differ.
  static void MakeLauncher(const fs::path& target, const std::string& baseUrl,
                           const std::string& extra = "") {
    fs::copy_file(RUN_PROBE_PATH, target, fs::copy_options::overwrite_existing);
    const TRunResult result =
        RunProgram({PACKSMITH_PATH, "settings", target.string(), "--base-url", baseUrl,
                    "--game-path", "game.exe", "--extra", extra});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  // Runs the launcher until it ends, started in `from` (its own folder when empty).
  TRunResult Run(const fs::path& from = {}) const {
    return RunProgram({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh",
                       (from.empty() ? Folder() : from).string(), Launcher().string()},
                      {{"LAUNCHER_MSGBOX_LOG", (FLogs / "boxes.log").string()},
                       {"LAUNCHER_PROBE_OUT", (FLogs / "probe.log").string()},
                       {"QT_QPA_PLATFORM", "offscreen"}});
  }
  // Starts the launcher in its folder without waiting for it; its output goes to the logs.
  void Start(TChildProcess& launcher) const {
    launcher.Start(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$2\"", "sh", Folder().string(), Launcher().string()},
        (FLogs / "started.log").string(),
        {"LAUNCHER_MSGBOX_LOG=" + (FLogs / "boxes.log").string(),
         "LAUNCHER_PROBE_OUT=" + (FLogs / "probe.log").string(), "QT_QPA_PLATFORM=offscreen"});
  }

  fs::path Folder() const { return FFolder; }
  fs::path Launcher() const { return Folder() / FName; }
  fs::path DataFile() const { return Folder() / "data.dat"; }
  std::vector<std::string> Boxes() const { return ReadLines(FLogs / "boxes.log"); }
  // The final-state lines of every launcher run started in this installation.
  std::vector<std::string> ProbeLines() const { return ReadLines(FLogs / "probe.log"); }

  // Waits until `done` holds, at most `limit`; false when it never did.
  template <typename Condition>
  static bool WaitUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // What a run that hands over to a new launcher left for the update script: the script
  // and "<newName>" as they were while the script waited, copied as soon as the script was
  // complete (it runs about two seconds later, maybe before the old launcher has ended).
  struct THandOver {
    TRunResult result;
    std::string script;
    std::optional<std::string> newFile;
  };
  THandOver RunHandingOver(const std::string& newName) const {
    THandOver handOver;
    std::atomic<bool> stop{false};
    std::atomic<bool> captured{false};
    std::thread watcher([&] {
      // The script removes files while this looks at them: a file that went away reads as
      // absent.
      const auto read = [](const fs::path& path) -> std::optional<std::string> {
        try {
          return ReadText(path);
        } catch (const std::exception&) {
          return std::nullopt;
        }
      };
      while (!stop) {
        const std::optional<std::string> text = read(Folder() / "update.sh");
        if (text && text->ends_with("'update.sh'\n")) {
          handOver.script = *text;
          handOver.newFile = read(Folder() / newName);
          captured = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    handOver.result = Run();
    WaitUntil([&] { return captured.load(); }, std::chrono::seconds(5));
    stop = true;
    watcher.join();
    return handOver;
  }

 private:
  TTempDir FDir{"installation"};
  TTempDir FLogs{"installation-logs"};
  std::string FName;
  fs::path FFolder;
};
