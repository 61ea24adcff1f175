// publish: makes the update server's tree from a game folder, or checks a published tree.

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "ManifestSigner.h"
#include "ProjectVersion.h"
#include "Publisher.h"
#include "TreeCheck.h"
#include "Units/ManifestSignature.h"
#include "tools/common/TArguments.h"

namespace {

constexpr char Usage[] =
    R"(usage: publish [options] <game folder> <server tree>
       publish --verify [--jobs N] <server tree>
       publish keygen [--public FILE] <key file>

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

With --sign, files.xml.sig beside files.xml holds an Ed25519 signature of files.xml, which
launchers that hold the operator's public key (packsmith options --public-key) check before
they read it. 'publish keygen' makes such a key: the private half for --sign, to be kept off
the server, and the public half for packsmith (server/README.md: "Signing").
)";

// Run and Jobs look these options up by the same names as strings, so a renamed option must be
// changed there too. The kind decides the call that reads it: Has for a switch, Value for a single
// value, Values for a list.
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
    {"sign", TOptionKind::List, "KEY",
     "sign files.xml with the Ed25519 private key in the PEM file KEY;\ngiven twice while keys "
     "are rotated (both signatures are written)"},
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

// Returns 0 when the option is absent, which both Publish and VerifyTree take as one thread per
// core. A typed 0 is refused, so 0 can only mean "not given".
unsigned Jobs(const TArguments& args) {
  if (!args.Has("jobs")) return 0;
  const std::string text = *args.Value("jobs");
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // from_chars stops at the first character that is not a digit, so the end must be compared as
  // well: "8x" parses as 8 but leaves "x" and is refused. An empty text, "+4" and "-1" give an
  // error at once, and a number too large for unsigned gives an out-of-range error.
  if (error != std::errc() || end != text.data() + text.size() || jobs == 0 || jobs > 1024) {
    throw TUsageError("--jobs needs a number from 1 to 1024");
  }
  return jobs;
}

// Turns the parsed arguments into one call of VerifyTree or Publish and passes its exit code on.
// Bad combinations are thrown as TUsageError before either is called, so they leave the tree
// untouched.
int Run(const TArguments& args) {
  if (args.Has("verify")) {
    // Options that only shape a publish are refused here instead of being ignored, so nobody takes
    // a check for a publish. A new option of that sort belongs in this list; --jobs is not in it
    // because VerifyTree uses it.
    for (const char* option : {"critical", "once", "exclude", "self", "self-path", "previous",
                               "prune", "dry-run", "force", "sign"}) {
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
  // An absent option becomes an empty string, which PublishOptions reads as "not given"; the same
  // holds for the self file and its path below.
  options.previousTree = args.Value("previous").value_or("");
  options.critical = args.Values("critical");
  options.once = args.Values("once");
  options.exclude = args.Values("exclude");
  options.selfFile = args.Value("self").value_or("");
  options.selfPath = args.Value("self-path").value_or("");
  // The path only renames the self entry, and without a binary there is no such entry to rename.
  if (!options.selfPath.empty() && options.selfFile.empty()) {
    throw TUsageError("--self-path needs --self");
  }
  options.force = args.Has("force");
  options.prune = args.Has("prune");
  options.dryRun = args.Has("dry-run");
  options.jobs = Jobs(args);
  options.quiet = args.Has("quiet");
  options.signingKeys = args.Values("sign");
  // Checked before Publish starts, so too many keys stop the run before any compression.
  if (options.signingKeys.size() > MaxSignatures) {
    throw TUsageError("--sign takes at most " + std::to_string(MaxSignatures) + " keys");
  }
  return Publish(options);
}

}  // namespace

constexpr char KeygenUsage[] =
    R"(usage: publish keygen [--public FILE] <key file>

Makes a new Ed25519 key pair for signing files.xml: the private key in <key file> (PEM,
readable by its owner only) for 'publish --sign', and the public key in FILE (default:
<key file>.pub) for 'packsmith options --public-key'. Neither file may exist yet. Keep the
private key off the update server; the fingerprint printed is what 'packsmith show' prints
for a launcher that holds the public key.
)";

constexpr TOption KeygenOptions[] = {
    {"public", TOptionKind::Value, "FILE", "where the public key goes (default: <key file>.pub)"},
};

// Handles the keygen command with its own option table and help text. It returns 2 for a wrong
// command line and 1 when making the keys fails, the same split as the publish command, but
// catches both itself so that messages carry the "publish keygen" prefix.
int Keygen(const std::vector<std::string>& words) {
  std::string privateFile;
  std::string publicFile;
  try {
    const TArguments args(words, KeygenOptions);
    // Comes before the positional check, so that --help works without a key file.
    if (args.HelpRequested()) {
      std::cout << KeygenUsage << "\noptions:\n" << OptionsHelp(KeygenOptions);
      return 0;
    }
    args.ExpectPositional(1, "the key file");
    privateFile = args.Positional()[0];
    // The suffix is appended to the whole name, not swapped for its extension: "release.pem" gives
    // "release.pem.pub".
    publicFile = args.Value("public").value_or(privateFile + ".pub");
  } catch (const TUsageError& error) {
    std::cerr << "publish keygen: " << error.what() << "\nTry 'publish keygen --help'.\n";
    return 2;
  }
  try {
    // The summary is printed only after this returns; a failure throws past it to the handler
    // below, so no fingerprint is shown for a failed run.
    const ManifestKey key = GenerateSigningKey(privateFile, publicFile);
    std::cout << "private key: " << privateFile << " (for publish --sign; keep it off the server)\n"
              << "public key:  " << publicFile << " (for packsmith options --public-key)\n"
              << "fingerprint: " << ManifestKeyFingerprint(key) << '\n';
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "publish keygen: " << error.what() << '\n';
    return 1;
  }
}

int main(int argc, char** argv) {
  try {
    // The command is recognised only as the first argument. A game folder of that name can still
    // be published by writing it as "./keygen".
    if (argc > 1 && std::string_view(argv[1]) == "keygen") {
      // Skips the program name and the command word. With nothing after them the range is empty,
      // and Keygen reports the missing key file.
      return Keygen(std::vector<std::string>(argv + 2, argv + argc));
    }
    const TArguments args(std::vector<std::string>(argv + 1, argv + argc), Options);
    // Help and version are answered before Run, which would otherwise insist on the folders.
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
    // Exit code 2 marks a wrong command line, apart from the 1 that Publish and VerifyTree return
    // for a failed run.
    std::cerr << "publish: " << error.what() << "\nTry 'publish --help'.\n";
    return 2;
  }
}
