#pragma once
// The operator's news: an RSS 2.0 or Atom feed read into a few items of plain text for the
// hero panel. The feed is outside data and is never trusted: a document that is not XML, or
// XML that is neither an RSS 2.0 channel nor an Atom feed (an HTML page, an error page), gives
// no items; markup inside titles and summaries is removed and character references decoded;
// a link is kept only when it is an http or https address (the link buttons' rule); every
// text is cut to a fixed length. Element names are matched without their namespace prefix.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/UnicodeString.h"

struct FeedItem {
  UnicodeString title;
  UnicodeString date;  // "YYYY-MM-DD" as the feed dates it, or its own text when unreadable
  UnicodeString summary;
  UnicodeString link;  // an http or https address, or empty
};

// The largest feed the launcher reads; a longer one is no feed at all.
inline constexpr std::size_t MaxFeedBytes = 1024 * 1024;
inline constexpr std::size_t MaxFeedItems = 20;
// In UTF-16 units; a longer text is cut at a word and ends in "…".
inline constexpr std::size_t MaxTitleLength = 160;
inline constexpr std::size_t MaxSummaryLength = 480;

// At most MaxFeedItems items, newest first when every item carries a date the parser reads
// (in the feed's order otherwise); items without title and summary are left out. Empty for a
// document that is no feed.
std::vector<FeedItem> ParseNewsFeed(std::string_view document);

// What an HTML fragment reads as (UTF-8): tags, comments, scripts and styles removed, block
// elements and line breaks turned into spaces, character references decoded, white space
// folded to single spaces and trimmed. A "<" that starts no tag stays as it is.
std::string HtmlToPlainText(std::string_view html);
