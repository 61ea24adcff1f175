#include "ProbeRunner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

ProbeRunner::ProbeRunner() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pngpack-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FDir = pattern;
}

ProbeRunner::~ProbeRunner() {
  std::error_code ignored;
  std::filesystem::remove_all(FDir, ignored);
}

std::filesystem::path ProbeRunner::MakeProbe(const std::string& name,
                                             const std::vector<ResourceEntry>& entries) const {
  std::vector<std::uint8_t> bytes = ReadBytes(PNGPACK_PROBE_PATH);
  if (!entries.empty()) {
    ResourceContainer container;
    for (const ResourceEntry& entry : entries) container.Put(entry);
    const std::vector<std::uint8_t> appended = container.Serialize();
    bytes.insert(bytes.end(), appended.begin(), appended.end());
  }
  const std::filesystem::path path = FDir / name;
  WriteBytes(path, bytes);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::filesystem::path ProbeRunner::MakeProbeWithPack(const std::string& name,
                                                     const std::vector<std::uint8_t>& pack) const {
  return MakeProbe(name, {ResourceEntry{RT_RCDATA, std::uint16_t{1}, pack}});
}

RunResult ProbeRunner::Run(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> argStrings = {program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  RunResult result;
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + program.string());
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}
