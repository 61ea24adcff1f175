// publish: makes the update server's tree from a game folder, or checks a published tree.

#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "ProjectVersion.h"
#include "Publisher.h"
#include "TreeCheck.h"
#include "tools/common/TArguments.h"

namespace {

constexpr char Usage[] =
    R"(usage: publish [options] <game folder> <server tree>
       publish --verify [--jobs N] <server tree>

Writes <server tree>/files.xml and one .bz2 per file of the game folder, at the file's path
with ".bz2" appended (Data/My File.txt becomes <server tree>/Data/My File.txt.bz2). Serve the
tree with download.php beside it (server/README.md).

A second run compresses only the files whose size or modification time changed since the
last run (remembered in <server tree>/.publish-cache). A file's stamp is its modification
time; a file whose content changed gets a stamp above every stamp the tree ever published
(files.xml keeps the highest), so the launcher's quick check never misses it. To publish
into a fresh folder and switch it in, name the live tree with --previous: its stamps are
kept and raised above, and its unchanged .bz2 files are linked in instead of compressed.

Links inside the game folder are published as the files they name; a link that leaves it,
a folder that cannot be read and a name starting with a dot are refused by name.
)";

constexpr TOption Options[] = {
    {"critical", TOptionKind::List, "GLOB",
     "write matching files as critical entries: always verified by hash"},
    {"once", TOptionKind::List, "GLOB", "mark matching files once: only fetched when missing"},
    {"exclude", TOptionKind::List, "GLOB", "leave matching files and folders out"},
    {"self", TOptionKind::Value, "FILE",
     "add the self entry for the launcher binary FILE (it is also compressed)"},
    {"self-path", TOptionKind::Value, "PATH",
     "the self entry's path in the installation (default: the name of\nFILE); a game file at "
     "that path is left out of the ordinary entries"},
    {"previous", TOptionKind::Value, "TREE",
     "the tree the last publish wrote, when <server tree> is a fresh\nfolder: its files.xml "
     "gives the old stamps and hashes"},
    {"prune", TOptionKind::Switch, "",
     "remove the .bz2 files that no entry names (of files removed from\nthe game folder)"},
    {"dry-run", TOptionKind::Switch, "",
     "print what would be compressed, removed and pruned; write nothing"},
    {"force", TOptionKind::Switch, "",
     "compress every file again, also those whose size and time match\n(for a file changed "
     "without a change of size or modification time)"},
    {"verify", TOptionKind::Switch, "",
     "check <server tree>: every entry's .bz2 decodes to its size and hash"},
    {"jobs", TOptionKind::Value, "N", "threads (default: one per core)"},
    {"quiet", TOptionKind::Switch, "", "no progress line (it is only shown on a terminal anyway)"},
    {"version", TOptionKind::Switch, "", "print the version"},
};

constexpr char GlobHelp[] =
    R"(
GLOB options may be repeated. "/" separates folders; a glob without "/" matches file and
folder names in every folder, one with "/" matches the whole path from the game folder.
Letter case is ignored, as the launcher ignores it.
)";

unsigned Jobs(const TArguments& args) {
  if (!args.Has("jobs")) return 0;
  const std::string text = *args.Value("jobs");
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) {
    throw TUsageError("--jobs needs a number from 1 to 1024");
  }
  return jobs;
}

int Run(const TArguments& args) {
  if (args.Has("verify")) {
    for (const char* option : {"critical", "once", "exclude", "self", "self-path", "previous",
                               "prune", "dry-run", "force"}) {
      if (args.Has(option)) throw TUsageError(std::string("--verify takes no --") + option);
    }
    args.ExpectPositional(1, "the server tree");
    return VerifyTree(args.Positional()[0], Jobs(args));
  }
  if (args.Positional().size() != 2) {
    throw TUsageError("give the game folder and the server tree");
  }
  PublishOptions options;
  options.gameFolder = args.Positional()[0];
  options.serverTree = args.Positional()[1];
  options.previousTree = args.Value("previous").value_or("");
  options.critical = args.Values("critical");
  options.once = args.Values("once");
  options.exclude = args.Values("exclude");
  options.selfFile = args.Value("self").value_or("");
  options.selfPath = args.Value("self-path").value_or("");
  if (!options.selfPath.empty() && options.selfFile.empty()) {
    throw TUsageError("--self-path needs --self");
  }
  options.force = args.Has("force");
  options.prune = args.Has("prune");
  options.dryRun = args.Has("dry-run");
  options.jobs = Jobs(args);
  options.quiet = args.Has("quiet");
  return Publish(options);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TArguments args(std::vector<std::string>(argv + 1, argv + argc), Options);
    if (args.HelpRequested()) {
      std::cout << Usage << "\noptions:\n" << OptionsHelp(Options) << GlobHelp;
      return 0;
    }
    if (args.Has("version")) {
      std::cout << "publish " << ProjectVersion << '\n';
      return 0;
    }
    return Run(args);
  } catch (const TUsageError& error) {
    std::cerr << "publish: " << error.what() << "\nTry 'publish --help'.\n";
    return 2;
  }
}
