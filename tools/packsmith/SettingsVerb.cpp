#include "SettingsVerb.h"

#include "TArguments.h"
#include "TLauncherBinary.h"
#include "Units/Settings.h"
#include "Units/SettingsKey.h"

#include <cstdio>

namespace {

const char Usage[] =
    "usage: packsmith settings <binary> [-o <out>] [--extra <text>] [--base-url <url>]\n"
    "                          [--shortcut <name>] [--skip-shortcut <text>] [--spare <text>]\n"
    "                          [--game-path <path>]\n"
    "\n"
    "Writes the launcher's settings resource (RCDATA 64832), replacing an earlier one.\n"
    "Every option is a UTF-8 text of at most 65535 UTF-16 code units; an option left out\n"
    "writes the empty text.\n"
    "\n"
    "  --extra <text>          kept in the settings, read by nothing\n"
    "  --base-url <url>        the update server, ending with \"/\"\n"
    "  --shortcut <name>       desktop shortcut's name; empty: no shortcut\n"
    "  --skip-shortcut <text>  \"0\" writes the desktop shortcut at every start; any other\n"
    "                          text (also empty or left out) skips it\n"
    "  --spare <text>          spare switch, read by nothing\n"
    "  --game-path <path>      the game executable relative to the launcher's folder,\n"
    "                          folders separated by \"\\\"; \"data.dat\" goes into its folder\n"
    "  -o, --output <out>      write the result there instead of editing <binary>\n";

}  // namespace

std::vector<std::uint8_t> EncodeSettings(const std::array<std::u16string, 6>& texts,
                                         const std::array<const char*, 6>& names) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::u16string& text = texts[i];
    if (text.size() > 0xFFFF) {
      throw TUsageError(std::string("'--") + names[i] + "' is longer than 65535 code units");
    }
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  ScrambleSettings(bytes);
  return bytes;
}

int SettingsVerb(int argc, char** argv) {
  // In the resource's order.
  static constexpr std::array<const char*, 6> Options = {"extra",         "base-url", "shortcut",
                                                         "skip-shortcut", "spare",    "game-path"};
  const TArguments args(
      argc, argv,
      {"output", "extra", "base-url", "shortcut", "skip-shortcut", "spare", "game-path"});
  if (args.HelpRequested()) {
    std::fputs(Usage, stdout);
    return 0;
  }
  args.ExpectPositional(1, "<binary>");
  std::array<std::u16string, 6> texts;
  for (std::size_t i = 0; i < Options.size(); ++i) {
    texts[i] = ArgumentText(Options[i], args.Value(Options[i]).value_or(""));
  }
  const std::vector<std::uint8_t> resource = EncodeSettings(texts, Options);
  if (!texts[1].ends_with(u'/')) {
    std::fputs(
        "packsmith settings: warning: the base URL does not end with \"/\"; the launcher "
        "will refuse it\n",
        stderr);
  }

  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);
  binary.Resources().Put({RT_RCDATA, SettingsResourceId, resource});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}
