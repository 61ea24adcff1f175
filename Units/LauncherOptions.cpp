/*
 * Turns the launcher's embedded options text into a LauncherOptions and tests whether a link is a
 * web address. ReadLauncherOptions finds the resource and hands its bytes to ParseLauncherOptions,
 * which cuts them into lines and passes each key and value to Apply. Apply overwrites one field of
 * a struct that starts with its defaults, so whatever the text leaves out keeps them.
 */
#include "Units/LauncherOptions.h"

#include <string>
#include <string_view>

#include "platform/Resources.h"
#include "platform/Text.h"

namespace {

// A line that does not hold a key still makes the launcher require signed manifests: a
// damaged key must never turn checking off.
void AddManifestKey(ManifestKeys& keys, std::string_view value) {
  keys.required = true;
  if (const auto key = ManifestKeyFromHex(value)) keys.keys.push_back(*key);
}

void Apply(LauncherOptions& options, std::string_view key, std::string_view value) {
  const UnicodeString text = Utf8ToUnicode(std::string(value));
  // Keys match exactly, in case and spaces. A repeated key overwrites the earlier value, except
  // public-key, which adds to the list. For retries the digit and length tests run before stoi,
  // which therefore can't throw: "07" gives 7, while "11", "-1" and "010" leave the field as it
  // was.
  if (key == "website")
    options.websiteLink = text;
  else if (key == "discord")
    options.discordLink = text;
  else if (key == "forum")
    options.forumLink = text;
  else if (key == "account")
    options.accountLink = text;
  else if (key == "facebook")
    options.fbLink = text;
  else if (key == "skip-peer-check")
    options.skipPeerCheck = value == "1";
  else if (key == "skip-host-check")
    options.skipHostCheck = value == "1";
  else if (key == "news")
    options.newsFeed = text;
  else if (key == "languages")
    options.showLanguages = value == "1";
  else if (key == "public-key")
    AddManifestKey(options.manifestKeys, value);
  else if (key == "retries" && !value.empty() && value.size() <= 2 &&
           value.find_first_not_of("0123456789") == std::string_view::npos &&
           std::stoi(std::string(value)) <= MaxRetries)
    options.retries = std::stoi(std::string(value));
}

}  // namespace

LauncherOptions ParseLauncherOptions(std::span<const std::uint8_t> bytes) {
  LauncherOptions options;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first "=" splits the line, so a value may hold more of them: "forum=a=b" gives "a=b".
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos)
      Apply(options, line.substr(0, equals), line.substr(equals + 1));
    // After a last line without a newline this is size + 1, which ends the loop.
    start = end + 1;
  }
  return options;
}

LauncherOptions ReadLauncherOptions() {
  const HMODULE module = MainInstance();
  const HRSRC resource = FindResource(module, UnicodeString(OptionsResourceName), RT_RCDATA);
  if (resource == nullptr) return {};
  const HGLOBAL loaded = LoadResource(module, resource);
  const void* data = LockResource(loaded);
  if (data == nullptr) return {};
  // The span points into the resource, so parsing comes before FreeResource.
  LauncherOptions options = ParseLauncherOptions(
      {static_cast<const std::uint8_t*>(data), SizeofResource(module, resource)});
  FreeResource(loaded);
  return options;
}

bool IsWebAddress(const UnicodeString& url) {
  const UnicodeString lower = LowerCase(url);
  for (const std::u16string_view scheme :
       {std::u16string_view(u"http://"), std::u16string_view(u"https://")}) {
    if (lower.size() > scheme.size() && lower.starts_with(scheme)) return true;
  }
  return false;
}
