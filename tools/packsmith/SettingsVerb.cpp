/*
 * Rewrites the settings resource from three layers: empty texts, then what the binary holds unless
 * reset is given, then the option values of this call. The options table is generated from
 * SettingsFields, so an option and its text share one index, and a field added there appears here
 * too. The resource is encoded and saved as a whole, even when one field changes.
 */
#include "SettingsVerb.h"

#include <array>
#include <cstdio>

#include "SettingsResource.h"
#include "TLauncherBinary.h"
#include "Units/Settings.h"

namespace {

// Built at compile time: the six fields fill slots 0 to 5, and reset, force and output take 6, 7
// and 8. Another fixed option needs a larger count in both array types.
constexpr std::array<TOption, SettingsFields.size() + 3> Options = [] {
  std::array<TOption, SettingsFields.size() + 3> options{};
  for (std::size_t i = 0; i < SettingsFields.size(); ++i) {
    const TSettingsField& field = SettingsFields[i];
    options[i] = {field.option, TOptionKind::Value, field.argument, field.help};
  }
  options[SettingsFields.size()] = {"reset", TOptionKind::Switch, "",
                                    "start from empty texts instead of the binary's settings"};
  options[SettingsFields.size() + 1] = {"force", TOptionKind::Switch, "",
                                        "write a base URL even when the launcher cannot use it"};
  options[SettingsFields.size() + 2] = OutputOption;
  return options;
}();

constexpr char Usage[] =
    "usage: packsmith settings <binary> [options]\n"
    "\n"
    "Writes the launcher's settings resource (RCDATA 64832). The fields given change; every\n"
    "other field keeps what the binary holds (with --reset: the empty text). Each value is a\n"
    "UTF-8 text of at most 65535 UTF-16 code units. A base URL the launcher cannot use (not\n"
    "http:// or https://, no host, no final \"/\") is refused unless --force is given.\n";

int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::string& input = args.Positional()[0];
  TLauncherBinary binary(input);

  TSettingsTexts texts;
  const ResourceEntry* old = binary.Resources().Find(RT_RCDATA, SettingsResourceId);
  if (old != nullptr && !args.Has("reset")) texts = DecodeSettings(old->data);
  for (std::size_t i = 0; i < SettingsFields.size(); ++i) {
    const std::string_view option = SettingsFields[i].option;
    // The test is for presence and not for content, so a value that is an empty text clears its
    // field.
    if (const auto value = args.Value(option)) texts[i] = ArgumentText(option, *value);
  }
  // Only a base URL given in this call is checked, so an unusable one already in the binary does
  // not block a change to another field.
  if (args.Has("base-url") && !args.Has("force")) {
    const std::string problem = BaseUrlProblem(texts[BaseUrlField]);
    if (!problem.empty()) {
      throw TToolError("the base URL '" + *args.Value("base-url") + "' " + problem +
                       " (--force writes it anyway)");
    }
  }
  binary.Resources().Put({RT_RCDATA, SettingsResourceId, EncodeSettings(texts)});
  binary.Save(args.Value("output").value_or(input));
  return 0;
}

}  // namespace

const TVerb SettingsVerb = {"settings", "write the settings resource (RCDATA 64832)", Usage,
                            Options, Run};
