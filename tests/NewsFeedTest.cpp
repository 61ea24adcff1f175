// Reading the operator's feed: RSS 2.0 and Atom documents written by hand as publishers write
// them, and the documents that are no feed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Units/NewsFeed.h"
#include "platform/Text.h"

namespace {

// A feed item as UTF-8 strings, so that the expected values can be written as plain literals.
struct ShownItem {
  std::string title, date, summary, link;
  // Compares all four fields; EXPECT_EQ on the vectors needs it.
  bool operator==(const ShownItem&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages, so it must
// stay in the namespace of ShownItem.
void PrintTo(const ShownItem& i, std::ostream* out) {
  *out << "{" << i.title << " | " << i.date << " | " << i.summary << " | " << i.link << "}";
}

// Keeps the parser's order, so comparing the result checks the sorting as well as the texts.
std::vector<ShownItem> Shown(const std::string& document) {
  std::vector<ShownItem> shown;
  for (const FeedItem& item : ParseNewsFeed(document)) {
    shown.push_back({UnicodeToUtf8(item.title), UnicodeToUtf8(item.date),
                     UnicodeToUtf8(item.summary), UnicodeToUtf8(item.link)});
  }
  return shown;
}

// Puts `items` into a channel without escaping or checking it, so a caller can also build broken
// XML. The channel has its own title and link, which must not leak into items that lack them.
std::string Rss(const std::string& items) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel>
<title>Aurelion</title><link>https://www.aurelion.example/</link>)" +
         items + "</channel></rss>";
}

// One document and the items expected from it. An empty list stands for a document that is refused
// or is no feed.
struct FeedCase {
  const char* what;
  std::string document;
  std::vector<ShownItem> items;
};

// Escaped markup is decoded twice: "&amp;amp;" is "&amp;" after the XML parser and "&" after the
// HTML step, while CDATA text only goes through the second. Dated items are sorted newest first,
// but one undated item, as in the "someday" case, keeps the whole feed in document order. An item
// whose title is blank and that has nothing else is dropped. The shown day is the one written in
// the feed: 23:30 at -02:00 on 1 June is already 2 June in UTC, yet 2024-06-01 is expected.
const FeedCase Feeds[] = {
    {"RSS 2.0: title, date, summary and link; the newest item first",
     Rss(R"(<item><title>Patch 1.2</title><link>https://www.aurelion.example/news/12</link>
<pubDate>Tue, 07 May 2024 18:30:00 +0200</pubDate><description>New maps.</description></item>
<item><title>Server move</title><link>https://www.aurelion.example/news/13</link>
<pubDate>Wed, 08 May 2024 09:00:00 GMT</pubDate><description>Tonight.</description></item>)"),
     {{"Server move", "2024-05-08", "Tonight.", "https://www.aurelion.example/news/13"},
      {"Patch 1.2", "2024-05-07", "New maps.", "https://www.aurelion.example/news/12"}}},
    {"RSS 2.0: escaped and CDATA markup is removed, references decoded",
     Rss(R"(<item><title>Tom &amp;amp; Jerry&#8217;s quest</title>
<description>&lt;p&gt;Line one&lt;br/&gt;line&amp;nbsp;two &amp;hellip;&lt;/p&gt;</description></item>
<item><title><![CDATA[<b>Bold</b> news]]></title>
<description><![CDATA[<script>alert(1)</script><style>p{}</style><p>Kept &lt; text</p><!-- a -->]]></description>
</item>)"),
     {{"Tom & Jerry’s quest", "", "Line one line two …", ""},
      {"Bold news", "", "Kept < text", ""}}},
    {"RSS 2.0: a link of another scheme is dropped, the item stays",
     Rss(R"(<item><title>Click</title><link>javascript:alert(1)</link></item>
<item><title>Local</title><link>file:///etc/passwd</link></item>)"),
     {{"Click", "", "", ""}, {"Local", "", "", ""}}},
    {"RSS 2.0: an item without a date keeps the feed's order; an unknown date shows as written",
     Rss(R"(<item><title>Old</title><pubDate>someday</pubDate></item>
<item><title>New</title><pubDate>Wed, 08 May 2024 09:00:00 GMT</pubDate></item>
<item><description>Only a summary</description></item><item><title> </title></item>)"),
     {{"Old", "someday", "", ""}, {"New", "2024-05-08", "", ""}, {"", "", "Only a summary", ""}}},
    {"Atom: the alternate link, the updated date, summary of type html, xhtml content",
     R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>Aurelion</title>
<entry><title type="html">&lt;i&gt;Season&lt;/i&gt; two</title>
<link rel="edit" href="https://www.aurelion.example/edit/2"/>
<link href="https://www.aurelion.example/news/2"/>
<updated>2024-06-01T23:30:00-02:00</updated><summary type="html">&lt;p&gt;Begins &amp;amp; ends&lt;/p&gt;</summary></entry>
<entry><title>a &lt; b</title><updated>2024-05-31T10:00:00Z</updated>
<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>First</p><p>second</p></div></content></entry>
</feed>)",
     {{"Season two", "2024-06-01", "Begins & ends", "https://www.aurelion.example/news/2"},
      {"a < b", "2024-05-31", "First second", ""}}},
    {"Atom with a namespace prefix",
     R"(<a:feed xmlns:a="http://www.w3.org/2005/Atom"><a:entry><a:title>Prefixed</a:title>
<a:link rel="alternate" href="http://www.aurelion.example/p"/></a:entry></a:feed>)",
     {{"Prefixed", "", "", "http://www.aurelion.example/p"}}},
    {"an HTML page is no feed",
     "<!DOCTYPE html><html><head><title>404 Not Found</title></head><body>Nope</body></html>",
     {}},
    {"XHTML that parses as XML is no feed either",
     "<html><body><item><title>x</title></item></body></html>",
     {}},
    {"broken XML", Rss("<item><title>Cut</title>"), {}},
    {"text that is no XML", "Forbidden", {}},
    {"an empty document", "", {}},
};

// Has no state of its own; it only carries the FeedCase parameter.
class NewsFeedParse : public ::testing::TestWithParam<FeedCase> {};

TEST_P(NewsFeedParse, ReadsTheItemsAsPlainText) {
  EXPECT_EQ(Shown(GetParam().document), GetParam().items) << GetParam().what;
}

// Each row of the table runs as a separate test numbered by its index, so a new row needs no other
// change, and `what` tells in a failure which row it was.
INSTANTIATE_TEST_SUITE_P(Feeds, NewsFeedParse, ::testing::ValuesIn(Feeds));

// Each text is longer than its limit: a title has at least 307 characters, a summary 100 + 1 + 600
// = 701. The items carry no dates, so the first of the 30 must also be the first one returned.
TEST(NewsFeed, ItemsAndTextsAreCapped) {
  std::string items;
  for (int i = 1; i <= 30; ++i) {
    items += "<item><title>Item " + std::to_string(i) + " " + std::string(300, 'x') +
             "</title><description>" + std::string(100, 'y') + " " + std::string(600, 'z') +
             "</description></item>";
  }
  const std::vector<FeedItem> parsed = ParseNewsFeed(Rss(items));
  ASSERT_EQ(parsed.size(), MaxFeedItems);
  // The blank after the number tells "Item 1 " from "Item 10".
  EXPECT_EQ(UnicodeToUtf8(parsed.front().title).substr(0, 7), "Item 1 ") << "the feed's order";
  // The length includes the closing ellipsis, so a shortened title is exactly as long as the limit
  // and not one character longer.
  EXPECT_EQ(parsed.front().title.size(), MaxTitleLength);
  EXPECT_EQ(parsed.front().title.back(), u'…');
  // The summary's only space lies too far back to cut at, so the cut falls at the limit.
  EXPECT_EQ(parsed.front().summary.size(), MaxSummaryLength);

  // A document past the size limit is refused whole, even a well-formed one.
  const std::string huge = Rss("<item><title>big</title><description>" +
                               std::string(MaxFeedBytes, 'b') + "</description></item>");
  // The description alone is MaxFeedBytes long, so the markup around it is what takes the document
  // over the limit.
  EXPECT_TRUE(ParseNewsFeed(huge).empty());
}

struct HtmlCase {
  const char* html;
  const char* text;
};

// Paragraph and line break tags separate words, while inline tags vanish without a gap. References
// that name no character stay as written: zero, the surrogate D800, 1114112 (hex 110000, one past
// the last code point) and an unknown name. A "<" followed by a blank is text, but an unclosed tag
// swallows the rest. Script content goes as a whole, including the tag inside its string, whatever
// the case of the tag name.
const HtmlCase Fragments[] = {
    {"<p>One</p><p>Two</p>", "One Two"},
    {"a<br>b<BR/>c", "a b c"},
    {"<span>in</span>line", "inline"},
    {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
    {"&#0;&#xD800;&#1114112;&bogus;", "&#0;&#xD800;&#1114112;&bogus;"},
    {"1 < 2 and 3 > 2", "1 < 2 and 3 > 2"},
    {"x <b unclosed", "x"},
    {"<SCRIPT type=x>var a = '<p>';</SCRIPT>after", "after"},
    {"  spaced \t\n out  ", "spaced out"},
};

// Calls the HTML step directly, without the XML parser before it, so references in these fragments
// are decoded only once.
TEST(NewsFeed, HtmlFragmentsReadAsPlainText) {
  for (const HtmlCase& c : Fragments) EXPECT_EQ(HtmlToPlainText(c.html), c.text) << c.html;
}

}  // namespace
