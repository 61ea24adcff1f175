#pragma once
// The launcher's optional settings beside the settings resource: the five link targets, the
// two TLS switches, the news feed, the language flags, the operator's manifest keys and the
// retries of a failed download. packsmith's `options` verb writes them as RCDATA "OPTIONS",
// UTF-8 lines "key=value" (keys: website, discord, forum, account, facebook, skip-peer-check,
// skip-host-check, news, languages, public-key, retries; a switch is on when its value is
// "1"). `news` names the operator's RSS 2.0 or Atom feed, shown in the hero panel; `languages`
// shows the two flag buttons that switch the language; `public-key` stands once a key
// (ManifestKey.h); `retries` is how often a failed download is tried again, a count from 0 to
// MaxRetries in decimal. Unknown keys, lines without "=" and retries out of range are
// ignored; a key left out keeps its default, and so does everything when the resource is
// absent. The link buttons open only http and https addresses (IsWebAddress), so a
// resource cannot make a click start a program or open a local file.

#include <cstdint>
#include <span>

#include "Units/ManifestKey.h"
#include "vcl/UnicodeString.h"

inline constexpr char16_t OptionsResourceName[] = u"OPTIONS";
// The most retries of a failed transfer: the last wait is 2^(MaxRetries - 1) seconds.
inline constexpr int MaxRetries = 10;

struct LauncherOptions {
  UnicodeString websiteLink = u"https://www.aurelion.example/";
  UnicodeString discordLink = u"https://chat.aurelion.example/invite";
  UnicodeString forumLink = u"https://account.aurelion.example/";
  UnicodeString accountLink = u"https://social.aurelion.example/aurelion";
  UnicodeString fbLink;  // empty as shipped
  bool skipPeerCheck = false;
  bool skipHostCheck = false;
  UnicodeString newsFeed;  // empty: no news
  bool showLanguages = false;
  ManifestKeys manifestKeys;  // none as shipped: manifests are taken unsigned
  int retries = 3;  // how often a transfer that failed for a transient cause is tried again
};

// The defaults overlaid with the lines of `bytes`.
LauncherOptions ParseLauncherOptions(std::span<const std::uint8_t> bytes);
// From the program's own "OPTIONS" resource, or the defaults without one.
LauncherOptions ReadLauncherOptions();

// True for an absolute http:// or https:// address (scheme compared without regard to case)
// with something after the scheme.
bool IsWebAddress(const UnicodeString& url);
