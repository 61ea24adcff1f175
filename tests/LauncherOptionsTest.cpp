// The launcher's options resource: its lines over the defaults, and which link targets the
// buttons may open.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Units/LauncherOptions.h"
#include "platform/Text.h"

namespace {

// The scheme is compared without regard to letter case, something must follow the "//", and
// nothing is trimmed first: the last row is an https address that fails only for its leading
// blank.
TEST(LauncherOptions, OnlyWebAddressesAreOpened) {
  struct Case {
    const char16_t* url;
    bool web;
  };
  const Case cases[] = {
      {u"https://www.aurelion.example/", true},
      {u"HTTP://chat.example/x", true},
      {u"", false},
      {u"https://", false},
      {u"file:///etc/passwd", false},
      {u"/usr/bin/xterm", false},
      {u"javascript:alert(1)", false},
      {u" https://lead.example/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << UnicodeToUtf8(c.url);
}

TEST(LauncherOptions, LinesOverlayTheDefaults) {
  // The first line ends with "\r\n", and its value must come out without the "\r". A line is split
  // at its first "=", so the forum link keeps its "?q=1". A line with an unknown name or without
  // "=" is passed over, and the lines after it still count.
  const std::string text =
      "website=https://site.example/\r\ndiscord=\nskip-peer-check=1\nskip-host-check=0\n"
      "unknown=x\nno equals sign\nforum=https://a.example/?q=1";
  const LauncherOptions options =
      ParseLauncherOptions({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(options.websiteLink, u"https://site.example/");
  // An empty value is taken as given and leaves an empty link, while a name that no line holds,
  // such as that of accountLink, keeps its default.
  EXPECT_EQ(options.discordLink, u"");
  EXPECT_EQ(options.forumLink, u"https://a.example/?q=1");
  EXPECT_EQ(options.accountLink, LauncherOptions{}.accountLink);
  EXPECT_TRUE(options.skipPeerCheck);
  EXPECT_FALSE(options.skipHostCheck);
  EXPECT_EQ(ParseLauncherOptions({}).fbLink, u"");
}

// A value outside 0 to 10, or one not made of digits alone, gives the default 3 and is not
// clamped: 11 gives 3, not 10. The last row has 20 digits, more than 64 bits can hold, and must
// fall back the same way.
TEST(LauncherOptions, RetriesAreACountUpToTheLimit) {
  const struct {
    const char* line;
    int retries;
  } cases[] = {
      {"", 3},           {"retries=0", 0},
      {"retries=7", 7},  {"retries=10", 10},
      {"retries=11", 3}, {"retries=-1", 3},
      {"retries= 2", 3}, {"retries=", 3},
      {"retries=2x", 3}, {"retries=99999999999999999999", 3},
  };
  for (const auto& c : cases) {
    const std::string text = c.line;
    EXPECT_EQ(
        ParseLauncherOptions({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
            .retries,
        c.retries)
        << c.line;
  }
}

// Every public-key line makes the launcher require signed manifests, also one that holds no
// key: a damaged resource must never turn the check off.
TEST(LauncherOptions, PublicKeyLinesRequireSignedManifests) {
  const std::string first(64, 'a');
  // The upper-case "1F" is accepted as input and comes back as "1f".
  const std::string second = std::string(62, '0') + "1F";
  struct Case {
    const char* what;
    std::string text;
    bool required;
    std::vector<std::string> keys;  // hexadecimal, lower case
  };
  // A key has 64 hexadecimal digits; substr(2) leaves 62, which yields no key. A bad line does not
  // stop the reading of a good one after it, and the keys keep the order of their lines.
  const Case cases[] = {
      {"no key", "website=https://site.example/\n", false, {}},
      {"one key", "public-key=" + first + "\n", true, {first}},
      {"two keys, as in a rotation",
       "public-key=" + first + "\npublic-key=" + second,
       true,
       {first, "000000000000000000000000000000000000000000000000000000000000001f"}},
      {"a key cut short", "public-key=" + first.substr(2) + "\n", true, {}},
      {"an empty key beside a good one", "public-key=\npublic-key=" + first, true, {first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ManifestKeys keys =
        ParseLauncherOptions({reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()})
            .manifestKeys;
    EXPECT_EQ(keys.required, c.required);
    std::vector<std::string> got;
    for (const ManifestKey& key : keys.keys) got.push_back(ManifestKeyHex(key));
    EXPECT_EQ(got, c.keys);
  }
}

}  // namespace
