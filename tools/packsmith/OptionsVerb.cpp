#include "OptionsVerb.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TArguments.h"
#include "TLauncherBinary.h"
#include "Units/LauncherOptions.h"

namespace {

const char Usage[] =
    "usage: packsmith options <binary> [-o <out>] [--website <url>] [--discord <url>]\n"
    "                         [--forum <url>] [--account <url>] [--facebook <url>]\n"
    "                         [--news <url>] [--languages]\n"
    "                         [--skip-peer-check] [--skip-host-check]\n"
    "\n"
    "Writes the launcher's options resource (RCDATA \"OPTIONS\"), replacing an earlier one.\n"
    "An option left out keeps the launcher's default. The link buttons open only http:// and\n"
    "https:// addresses; any other target is written but never opened.\n"
    "\n"
    "  --website <url>    the web site button\n"
    "  --discord <url>    the chat button\n"
    "  --forum <url>      the account page (button hidden as shipped)\n"
    "  --account <url>    the social page (button hidden as shipped)\n"
    "  --facebook <url>   the hidden social button (empty by default)\n"
    "  --news <url>       an RSS 2.0 or Atom feed whose newest items the hero panel shows\n"
    "  --languages        show the two flag buttons that switch the language\n"
    "  --skip-peer-check  no TLS certificate verification of the update server\n"
    "  --skip-host-check  no TLS host-name verification of the update server\n"
    "  -o, --output <out> write the result there instead of editing <binary>\n";

constexpr const char* Links[] = {"website", "discord", "forum", "account", "facebook", "news"};
constexpr const char* Switches[] = {"skip-peer-check", "skip-host-check", "languages"};

}  // namespace

int OptionsVerb(int argc, char** argv) {
  // The switches take no value; they are taken out before the options that do are parsed.
  std::vector<char*> rest;
  std::string switches;
  for (int i = 0; i < argc; ++i) {
    bool isSwitch = false;
    for (const char* name : Switches) {
      if (i > 0 && argv[i][0] == '-' && argv[i][1] == '-' && std::strcmp(argv[i] + 2, name) == 0) {
        if (switches.find(name) != std::string::npos) {
          throw TUsageError(std::string("'--") + name + "' given twice");
        }
        switches += std::string(name) + "=1\n";
        isSwitch = true;
      }
    }
    if (!isSwitch) rest.push_back(argv[i]);
  }
  const TArguments args(static_cast<int>(rest.size()), rest.data(),
                        {"output", "website", "discord", "forum", "account", "facebook", "news"});
  if (args.HelpRequested()) {
    std::fputs(Usage, stdout);
    return 0;
  }
  args.ExpectPositional(1, "<binary>");

  std::string text;
  for (const char* name : Links) {
    if (const auto value = args.Value(name)) {
      ArgumentText(name, *value);  // refuses bytes that are not UTF-8
      if (value->find('\n') != std::string::npos || value->find('\r') != std::string::npos) {
        throw TUsageError(std::string("'--") + name + "' holds a line break");
      }
      if (!value->empty() && !IsWebAddress(ArgumentText(name, *value))) {
        std::fprintf(stderr,
                     "packsmith options: warning: '--%s' is no http:// or https:// address; "
                     "the launcher will not use it\n",
                     name);
      }
      text += std::string(name) + "=" + *value + "\n";
    }
  }
  text += switches;

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  binary.Resources().Put({RT_RCDATA, UnicodeString(OptionsResourceName),
                          std::vector<std::uint8_t>(text.begin(), text.end())});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}
