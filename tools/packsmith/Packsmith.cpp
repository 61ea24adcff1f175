// packsmith: writes the launcher's settings and resources into a launcher binary without
// rebuilding it. Every verb that changes the binary edits it in place (or writes -o <out>):
// the old resource container is stripped, the change applied, and the new container
// appended, through a temporary file that is renamed over the target.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "IconVerb.h"
#include "ImagePackVerbs.h"
#include "OptionsVerb.h"
#include "ProjectVersion.h"
#include "ResourceVerbs.h"
#include "SettingsVerb.h"
#include "ShowVerb.h"
#include "StringsVerb.h"
#include "TVerb.h"

namespace {

// In the order "packsmith --help" lists them.
const TVerb* const Verbs[] = {
    &SettingsVerb, &OptionsVerb, &StringsVerb, &PackVerb,    &UnpackVerb, &IconVerb,
    &ShowVerb,     &ListVerb,    &AddVerb,     &ReplaceVerb, &RemoveVerb, &ExtractVerb,
};

void PrintHelp(std::FILE* out) {
  std::fputs(
      "usage: packsmith <verb> <binary> [options]\n"
      "       packsmith <verb> --help\n"
      "       packsmith --version\n\nVerbs:\n",
      out);
  for (const TVerb* verb : Verbs) {
    const std::string name(verb->name);
    const std::string summary(verb->summary);
    std::fprintf(out, "  %-10s %s\n", name.c_str(), summary.c_str());
  }
  std::fputs(
      "\nEvery verb that changes the binary edits it in place, or writes the result to\n"
      "-o <out>; a file that is not a launcher is refused. Exit status: 0 success, 1 bad\n"
      "input (missing file, not a launcher, corrupt resource container, a setting the\n"
      "launcher cannot use, ...), 2 bad command line.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("packsmith: no verb given\nTry 'packsmith --help'.\n", stderr);
    return 2;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    PrintHelp(stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("packsmith %s\n", ProjectVersion);
    return 0;
  }
  for (const TVerb* verb : Verbs) {
    if (first == verb->name) return RunVerb(*verb, std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "packsmith: unknown verb '%s'\nTry 'packsmith --help'.\n", argv[1]);
  return 2;
}
