#include "OptionsVerb.h"

#include <cstdio>
#include <string>

#include "TLauncherBinary.h"
#include "Units/LauncherOptions.h"

namespace {

// Each row is one key of the resource (Units/LauncherOptions.h): a link target is written as
// its value, a switch as "1".
constexpr TOption Options[] = {
    {"website", TOptionKind::Value, "<url>", "target of the web site button"},
    {"discord", TOptionKind::Value, "<url>", "target of the chat button"},
    {"forum", TOptionKind::Value, "<url>", "target of the forum button (hidden as shipped)"},
    {"account", TOptionKind::Value, "<url>", "target of the account button (hidden as shipped)"},
    {"facebook", TOptionKind::Value, "<url>",
     "target of the social button (hidden as shipped, empty by default)"},
    {"news", TOptionKind::Value, "<url>",
     "an RSS 2.0 or Atom feed whose newest items the hero panel shows"},
    {"skip-peer-check", TOptionKind::Switch, "", "no TLS certificate verification of the server"},
    {"skip-host-check", TOptionKind::Switch, "", "no TLS host-name verification of the server"},
    {"languages", TOptionKind::Switch, "", "show the two flag buttons that switch the language"},
    OutputOption,
};

constexpr char Usage[] =
    "usage: packsmith options <binary> [options]\n"
    "\n"
    "Writes the launcher's options resource (RCDATA \"OPTIONS\"), replacing the one the binary\n"
    "holds: an option left out takes the launcher's default (packsmith show lists them), a\n"
    "switch left out is off. The link buttons open only http:// and https:// addresses and the\n"
    "news panel reads only such a feed; any other target is written but never used.\n";

int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  std::string text;
  for (const TOption& option : Options) {
    if (option.name == OutputOption.name || !args.Has(option.name)) continue;
    const std::string name(option.name);
    if (option.kind == TOptionKind::Switch) {
      text += name + "=1\n";
      continue;
    }
    const std::string value = *args.Value(name);
    const UnicodeString target = ArgumentText(name, value);  // refuses bytes that are not UTF-8
    if (value.find_first_of("\r\n") != std::string::npos) {
      throw TUsageError("'--" + name + "' holds a line break");
    }
    if (!value.empty() && !IsWebAddress(target)) {
      std::fprintf(stderr,
                   "packsmith options: warning: '--%s' is no http:// or https:// address; "
                   "the launcher will not use it\n",
                   name.c_str());
    }
    text += name + "=" + value + "\n";
  }

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  binary.Resources().Put({RT_RCDATA, UnicodeString(OptionsResourceName),
                          std::vector<std::uint8_t>(text.begin(), text.end())});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

const TVerb OptionsVerb = {
    "options", "write the link targets and TLS switches (RCDATA \"OPTIONS\")", Usage, Options, Run};
