// packsmith: writes the launcher's settings and resources into a launcher binary without
// rebuilding it. Every verb edits the binary in place (or writes -o <out>): the old resource
// container is stripped, the change applied, and the new container appended, through a
// temporary file that is renamed over the target.

#include "ImagePackVerbs.h"
#include "ResourceVerbs.h"
#include "SettingsVerb.h"
#include "StringsVerb.h"
#include "TArguments.h"
#include "platform/ResourceContainer.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// A verb gets its own command line, argv[0] being the verb's name, and returns the exit
// status. It raises TUsageError for a bad command line and TToolError for bad input.
struct Verb {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

// The image-pack verbs take the arguments after the verb's name.
template <int (*Run)(const std::vector<std::string>&)>
int WithArguments(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}

const Verb Verbs[] = {
    {"settings", SettingsVerb, "write the settings resource (RCDATA 64832)"},
    {"add", AddVerb, "add a resource from a file"},
    {"replace", ReplaceVerb, "replace a resource's bytes from a file"},
    {"remove", RemoveVerb, "remove a resource"},
    {"list", ListVerb, "list the resources"},
    {"extract", ExtractVerb, "write a resource's bytes to a file or standard output"},
    {"strings", StringsVerb, "make a string-table text file the binary's string table"},
    {"pack", WithArguments<PackVerb>, "store an image pack (RCDATA 1) built from numbered PNGs"},
    {"unpack", WithArguments<UnpackVerb>, "list the image pack, or extract one image"},
};

void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: packsmith <verb> <binary> [options]\n"
      "       packsmith <verb> --help\n\nVerbs:\n",
      out);
  for (const Verb& verb : Verbs) std::fprintf(out, "  %-10s %s\n", verb.name, verb.summary);
  std::fputs(
      "\nEvery verb that changes the binary edits it in place, or writes the result to\n"
      "-o <out>. Exit status: 0 success, 1 bad input (missing file, corrupt resource\n"
      "container, ...), 2 bad command line.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  for (const Verb& verb : Verbs) {
    if (std::strcmp(argv[1], verb.name) != 0) continue;
    try {
      return verb.run(argc - 1, argv + 1);
    } catch (const TUsageError& error) {
      std::fprintf(stderr, "packsmith %s: %s\nTry 'packsmith %s --help'.\n", verb.name,
                   error.what(), verb.name);
      return 2;
    } catch (const ResourceFormatError& error) {
      std::fprintf(stderr, "packsmith %s: %s\n", verb.name, error.message.c_str());
      return 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "packsmith %s: %s\n", verb.name, error.what());
      return 1;
    }
  }
  std::fprintf(stderr, "packsmith: unknown verb '%s'\n\n", argv[1]);
  PrintHelp(stderr);
  return 2;
}
