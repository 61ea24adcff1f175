// publish: makes the update server's tree from a game folder.

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "Publisher.h"

namespace {

constexpr char Usage[] =
    R"(usage: publish [options] <game folder> <server tree>

Writes <server tree>/files.xml and one .bz2 per file of the game folder, at the file's path
with ".bz2" appended (Data/My File.txt becomes <server tree>/Data/My File.txt.bz2). Serve the
tree with download.php beside it.

A second run compresses only the files whose size or modification time changed since the
last run (remembered in <server tree>/.publish-cache). A file's stamp is its modification
time; a file whose content changed gets a stamp above every stamp published before, so the
launcher's quick check never misses it.

options:
  --critical GLOB   write matching files as critical entries: always verified by hash
  --once GLOB       mark matching files once: only fetched when missing
  --exclude GLOB    leave matching files out
  --self FILE       add the self entry for the launcher binary FILE (it is also compressed)
  --self-path PATH  the self entry's path in the installation (default: the name of FILE);
                    a game file at that path is left out of the ordinary entries
  --force           compress every file again, also those whose size and time match
                    (for a file changed without a change of size or modification time)
  --jobs N          compression threads (default: one per core)
  --quiet           no progress line (it is only shown on a terminal anyway)
  --help            this text

GLOB options may be repeated. "/" separates folders; a glob without "/" matches file names
in every folder, one with "/" matches the whole path from the game folder. Letter case is
ignored, as the launcher ignores it.
)";

int UsageError(const std::string& message) {
  std::cerr << "publish: " << message << "\n\n" << Usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  PublishOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      std::cout << Usage;
      return 0;
    } else if (arg == "--critical" || arg == "--once" || arg == "--exclude") {
      if (!value(text)) return UsageError(std::string(arg) + " needs a glob");
      (arg == "--critical" ? options.critical
       : arg == "--once"   ? options.once
                           : options.exclude)
          .push_back(text);
    } else if (arg == "--self") {
      if (!value(options.selfFile)) return UsageError("--self needs a file");
    } else if (arg == "--self-path") {
      if (!value(options.selfPath)) return UsageError("--self-path needs a path");
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--jobs") {
      char* end = nullptr;
      if (!value(text)) return UsageError("--jobs needs a number");
      const unsigned long jobs = std::strtoul(text.c_str(), &end, 10);
      if (*end != '\0' || jobs == 0 || jobs > 1024) return UsageError("--jobs needs 1 to 1024");
      options.jobs = static_cast<unsigned>(jobs);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + std::string(arg));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != 2) return UsageError("give the game folder and the server tree");
  if (!options.selfPath.empty() && options.selfFile.empty()) {
    return UsageError("--self-path needs --self");
  }
  options.gameFolder = positional[0];
  options.serverTree = positional[1];
  return Publish(options);
}
