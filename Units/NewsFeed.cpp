/*
 * Turns an RSS or Atom document into a short list of plain-text news items. ParseNewsFeed loads
 * the XML and picks ReadRss or ReadAtom by the root element; both gather the strings of each entry
 * and pass them to MakeItem, which reads the date, shortens the texts and checks the link. The
 * parsed dates travel beside the items until the list is sorted and cut, and are then dropped.
 * HtmlToPlainText does the markup removal for the readers and can be called by itself. No state is
 * kept between calls.
 */
#include "Units/NewsFeed.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <pugixml.hpp>

#include "Units/LauncherOptions.h"
#include "platform/Text.h"

namespace {

// ---- Plain text ---------------------------------------------------------------------------

struct NamedReference {
  // The text between "&" and ";", compared with regard to case, so "&AMP;" stays as written.
  std::string_view name;
  char32_t code;
};

// The named references that feeds use in practice; any other stays as written.
constexpr std::array<NamedReference, 30> NamedReferences{{
    {"amp", U'&'},    {"lt", U'<'},     {"gt", U'>'},    {"quot", U'"'},  {"apos", U'\''},
    {"nbsp", U' '},   {"hellip", U'…'}, {"mdash", U'—'}, {"ndash", U'–'}, {"lsquo", U'‘'},
    {"rsquo", U'’'},  {"ldquo", U'“'},  {"rdquo", U'”'}, {"laquo", U'«'}, {"raquo", U'»'},
    {"bull", U'•'},   {"middot", U'·'}, {"copy", U'©'},  {"reg", U'®'},   {"trade", U'™'},
    {"euro", U'€'},   {"pound", U'£'},  {"deg", U'°'},   {"times", U'×'}, {"eacute", U'é'},
    {"egrave", U'è'}, {"agrave", U'à'}, {"uuml", U'ü'},  {"ouml", U'ö'},  {"auml", U'ä'},
}};

// Expects a valid code point; CharacterReference has already turned away surrogates and values
// above 0x10FFFF. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` at `at` begins with `word`, compared without regard to ASCII case.
bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  // The subtraction is unsigned, so `at` must not lie beyond the end of `text`. `word` must be
  // given in lower case, because only the characters of `text` are lowered.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(text[at + i]) != word[i]) return false;
  }
  return true;
}

// A character reference at `html[at]` ("&..."): its character and length, or nullopt when it
// is none that decodes to a character worth showing.
std::optional<std::pair<char32_t, std::size_t>> CharacterReference(std::string_view html,
                                                                   std::size_t at) {
  const std::size_t semicolon = html.find(';', at + 1);
  // At most 11 characters may stand between the two marks, so a plain ampersand is not paired with
  // a semicolon far along in the sentence.
  if (semicolon == std::string_view::npos || semicolon - at > 12) return std::nullopt;
  const std::string_view body = html.substr(at + 1, semicolon - at - 1);
  const std::size_t length = semicolon - at + 1;
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t code = 0;
    for (const char d : digits) {
      int value = -1;
      if (d >= '0' && d <= '9') value = d - '0';
      if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
      if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
      if (value < 0) return std::nullopt;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
      // Checked after every digit, so `code` is at most 0x10FFFF before the next multiplication
      // and cannot overflow 32 bits, however many digits follow.
      if (code > 0x10FFFF) return std::nullopt;
    }
    // Control characters and surrogates draw nothing sensible; a line feed or tab is space.
    if (code == '\t' || code == '\n' || code == '\r') return std::pair{U' ', length};
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code <= 0xDFFF))
      return std::nullopt;
    return std::pair{static_cast<char32_t>(code), length};
  }
  for (const NamedReference& named : NamedReferences) {
    if (body == named.name) return std::pair{named.code, length};
  }
  return std::nullopt;
}

// Elements that end a line of text: they read as a space between the words around them.
bool BreaksText(std::string_view name) {
  static constexpr std::array<std::string_view, 20> Blocks{
      "br", "p",  "div", "li", "ul", "ol", "tr", "td",         "th",      "table",
      "h1", "h2", "h3",  "h4", "h5", "h6", "hr", "blockquote", "section", "article"};
  return std::find(Blocks.begin(), Blocks.end(), name) != Blocks.end();
}

// Folds runs of white space (and control characters) to one space and trims both ends.
std::string FoldSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      // The space is only noted here and written before the next visible character, which is why
      // none appears at either end. Bytes from 0x80 up are copied untouched, so UTF-8 sequences
      // stay whole.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// ---- Feed ---------------------------------------------------------------------------------

std::string_view LocalName(const pugi::xml_node& node) {
  // Drops the namespace prefix, so "content:encoded" is found as "encoded" and "dc:date" as
  // "date". A null node has an empty name and therefore matches no element name.
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children and takes the first match. Without one it returns a null node, which
// pugixml lets callers read as empty, so they can test it or pass it on.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == name) return child;
  }
  return {};
}

// All character data under `node`, its descendants' included, in document order.
std::string TextOf(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      // Keeps the words of neighbouring elements apart: "<b>one</b><i>two</i>" gives " one two".
      // Surplus spaces are folded later by the callers.
      text += ' ';
      text += TextOf(child);
    }
  }
  return text;
}

enum class TContent { Text, Html };

// The XML parser has already undone one layer of escaping, so "&lt;b&gt;Hi&lt;/b&gt;" in the feed
// arrives here as "<b>Hi</b>" and leaves as "Hi" when read as Html. Both branches end in
// FoldSpaces.
std::string PlainTextOf(const pugi::xml_node& node, TContent content) {
  if (!node) return {};
  return content == TContent::Html ? HtmlToPlainText(TextOf(node)) : FoldSpaces(TextOf(node));
}

// Atom's type attribute: "html" is markup escaped into text, "xhtml" markup as elements (whose
// text TextOf collects), anything else plain text.
TContent AtomContent(const pugi::xml_node& node) {
  return std::string_view(node.attribute("type").value()) == "html" ? TContent::Html
                                                                    : TContent::Text;
}

bool IsLeadSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// `text` cut to `limit` units: at the last space in the final fifth when there is one, never
// inside a surrogate pair, and ended with "…".
UnicodeString Shortened(UnicodeString text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // One unit is kept back for the "…": a limit of 40 leaves at most 39 units of text. The limit
  // must be at least 2, since the unit before the cut is read next.
  std::size_t cut = limit - 1;
  if (IsLeadSurrogate(text[cut - 1])) --cut;
  // With a cut at 39 the space must lie above 32 (39 - 39 / 5); an earlier one would cost too much
  // text, so the word is split instead.
  const std::size_t space = text.rfind(u' ', cut);
  if (space != UnicodeString::npos && space > cut - cut / 5) cut = space;
  text.resize(cut);
  text += u'…';
  return text;
}

// ---- Dates --------------------------------------------------------------------------------

struct FeedDate {
  // The calendar day as the feed wrote it, in its own zone: 2024-05-01T23:30:00-05:00 keeps 1 May
  // here, although `seconds` falls on 2 May in UTC.
  int year = 0, month = 0, day = 0;
  std::int64_t seconds = 0;  // since 1970 in UTC, for ordering
};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from 1 March, which puts the leap day at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds down for negative years too: January of year 0 gives y = -1 and era -1, where plain
  // division would give 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306,
  // so doe is 135080; 4 * 146097 + 135080 - 719468 is 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads `count` digits at `at` into `value`.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  // A failure part way leaves the digits read so far in `value`, so its content counts only when
  // the result is true.
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<FeedDate> MakeDate(int year, int month, int day, int hour, int minute, int second,
                                 int offsetMinutes) {
  // The time needs upper bounds only, as its digits carry no sign; second 60 admits a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  FeedDate date{year, month, day, 0};
  // The offset is what local time is ahead of UTC, hence subtracted: 12:30 at +02:00 is 10:30 UTC.
  date.seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                 offsetMinutes * 60;
  return date;
}

// RFC 3339, as Atom dates: 2024-05-01T12:30:00Z, with optional fraction and an offset.
std::optional<FeedDate> ReadIsoDate(std::string_view text) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  // The length is tested before positions 4 and 7 are read. A bare "2024-05-01" is enough and
  // counts as midnight UTC.
  if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day)) {
    return std::nullopt;
  }
  int offset = 0;
  // 19 characters reach to the end of the seconds, so the fixed positions below exist. A time that
  // does not match this layout does not refuse the date.
  if (text.size() >= 19 && (text[10] == 'T' || text[10] == 't' || text[10] == ' ') &&
      Digits(text, 11, 2, hour) && text[13] == ':' && Digits(text, 14, 2, minute) &&
      text[16] == ':' && Digits(text, 17, 2, second)) {
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
      ++at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    int oh = 0, om = 0;
    // An offset takes six characters, such as "-05:30", which gives -330 minutes. "Z", or no
    // offset at all, leaves 0.
    if (at + 6 <= text.size() && (text[at] == '+' || text[at] == '-') &&
        Digits(text, at + 1, 2, oh) && text[at + 3] == ':' && Digits(text, at + 4, 2, om)) {
      offset = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
    }
  }
  return MakeDate(year, month, day, hour, minute, second, offset);
}

// RFC 822 as RSS dates: "Wed, 01 May 2024 12:30:00 GMT", the weekday optional, a numeric or
// named zone.
std::optional<FeedDate> ReadMailDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> Months{
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // "Wed, 01 May 2024 12:30:00 GMT" becomes six words: Wed, 01, May, 2024, 12:30:00 and GMT.
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
    const std::size_t end = std::min(text.find_first_of(" ,", at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  // A leading word that starts with a letter is taken for the weekday and dropped, so day, month,
  // year, time and zone stand at indexes 0 to 4 either way.
  if (!words.empty() && IsAsciiLetter(words[0][0])) words.erase(words.begin());
  if (words.size() < 3) return std::nullopt;
  int day, year, hour = 0, minute = 0, second = 0;
  if (!Digits(words[0], 0, words[0].size(), day) || words[0].size() > 2) return std::nullopt;
  int month = 0;
  for (std::size_t m = 0; m < Months.size(); ++m) {
    // The first three letters decide, so "Sep" and "September" are both month 9.
    if (words[1].size() >= 3 && StartsWithNoCase(words[1], 0, Months[m])) month = int(m) + 1;
  }
  if (month == 0 || !Digits(words[2], 0, words[2].size(), year)) return std::nullopt;
  // Two-digit years turn at 50: 49 is 2049 and 50 is 1950.
  if (words[2].size() == 2) year += year < 50 ? 2000 : 1900;
  int offset = 0;
  if (words.size() >= 4) {
    const std::string_view time = words[3];
    // The time may be missing altogether, but one that is present and unreadable refuses the whole
    // date. The seconds are optional, so "12:30" will do.
    if (!Digits(time, 0, 2, hour) || time.size() < 5 || time[2] != ':' ||
        !Digits(time, 3, 2, minute))
      return std::nullopt;
    if (time.size() >= 8 && time[5] == ':') Digits(time, 6, 2, second);
  }
  if (words.size() >= 5) {
    const std::string_view zone = words[4];
    int hh = 0, mm = 0;
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2, hh) &&
        Digits(zone, 3, 2, mm)) {
      offset = (zone[0] == '-' ? -1 : 1) * (hh * 60 + mm);
    } else {
      // Minutes from UTC of the North American names in RFC 822. Any other name, "GMT" among them,
      // leaves the offset at 0.
      static constexpr std::array<std::pair<std::string_view, int>, 8> Zones{{{"est", -5 * 60},
                                                                              {"edt", -4 * 60},
                                                                              {"cst", -6 * 60},
                                                                              {"cdt", -5 * 60},
                                                                              {"mst", -7 * 60},
                                                                              {"mdt", -6 * 60},
                                                                              {"pst", -8 * 60},
                                                                              {"pdt", -7 * 60}}};
      for (const auto& [name, minutes] : Zones) {
        if (zone.size() == 3 && StartsWithNoCase(zone, 0, name)) offset = minutes;
      }
    }
  }
  return MakeDate(year, month, day, hour, minute, second, offset);
}

// Carries the parsed date next to the item, whose own date is text for display and no use for
// sorting by time.
struct ParsedItem {
  FeedItem item;
  std::optional<FeedDate> date;
};

// Takes title and summary as finished plain text, but the date and link as raw text, which it
// folds itself.
ParsedItem MakeItem(const std::string& title, const std::string& dateText,
                    const std::string& summary, const std::string& link) {
  ParsedItem parsed;
  const std::string when = FoldSpaces(dateText);
  parsed.date = ReadIsoDate(when);
  // The two forms cannot be confused: the first needs four digits and a hyphen at the start, the
  // second a day of at most two digits after the optional weekday.
  if (!parsed.date) parsed.date = ReadMailDate(when);
  if (parsed.date) {
    char text[16];
    // The remainder keeps the year to four digits, so the text is 10 characters long and fits the
    // buffer with its terminator.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parsed.date->year % 10000,
                  parsed.date->month, parsed.date->day);
    parsed.item.date = Utf8ToUnicode(text);
  } else {
    // A date in neither form is shown as the feed wrote it, shortened; a missing one stays empty.
    parsed.item.date = Shortened(Utf8ToUnicode(when), 40);
  }
  parsed.item.title = Shortened(Utf8ToUnicode(title), MaxTitleLength);
  parsed.item.summary = Shortened(Utf8ToUnicode(summary), MaxSummaryLength);
  const UnicodeString address = Utf8ToUnicode(FoldSpaces(link));
  // Folding has trimmed the ends, so white space found here lies inside the address. A refused
  // link is left empty and the item is kept without it.
  if (IsWebAddress(address) &&
      std::none_of(address.begin(), address.end(), [](char16_t c) { return c <= u' '; })) {
    parsed.item.link = address;
  }
  return parsed;
}

// RSS has no attribute that tells markup from plain text, so title and summary are both read as
// HTML. Missing elements come out as empty strings, and a null channel has no children and adds
// nothing.
void ReadRss(const pugi::xml_node& channel, std::vector<ParsedItem>& items) {
  for (pugi::xml_node node : channel.children()) {
    if (node.type() != pugi::node_element || LocalName(node) != "item") continue;
    pugi::xml_node summary = Child(node, "description");
    if (!summary) summary = Child(node, "encoded");  // content:encoded
    pugi::xml_node date = Child(node, "pubDate");
    if (!date) date = Child(node, "date");  // dc:date
    items.push_back(MakeItem(PlainTextOf(Child(node, "title"), TContent::Html), TextOf(date),
                             PlainTextOf(summary, TContent::Html), TextOf(Child(node, "link"))));
  }
}

void ReadAtom(const pugi::xml_node& feed, std::vector<ParsedItem>& items) {
  for (pugi::xml_node entry : feed.children()) {
    if (entry.type() != pugi::node_element || LocalName(entry) != "entry") continue;
    std::string link;
    for (pugi::xml_node node : entry.children()) {
      if (node.type() != pugi::node_element || LocalName(node) != "link") continue;
      // A missing attribute reads as empty, which Atom defines as "alternate". Links of other
      // kinds, such as "self" or "enclosure", are passed over, and the first suitable one wins.
      const std::string_view rel = node.attribute("rel").value();
      if (rel.empty() || rel == "alternate") {
        link = node.attribute("href").value();
        break;
      }
    }
    pugi::xml_node summary = Child(entry, "summary");
    // Taken when the summary element is absent, not when it is merely empty. The type is read from
    // whichever element was chosen.
    if (!summary) summary = Child(entry, "content");
    pugi::xml_node date = Child(entry, "updated");
    if (!date) date = Child(entry, "published");
    const pugi::xml_node title = Child(entry, "title");
    items.push_back(MakeItem(PlainTextOf(title, AtomContent(title)), TextOf(date),
                             PlainTextOf(summary, AtomContent(summary)), link));
  }
}

}  // namespace

// Makes one pass over the input and appends decoded characters straight to the output, where they
// are not scanned again: "&lt;b&gt;" yields the text "<b>" and does not act as a tag.
std::string HtmlToPlainText(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  for (std::size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '&') {
      if (const auto reference = CharacterReference(html, at)) {
        AppendUtf8(text, reference->first);
        at += reference->second;
      } else {
        text += c;
        ++at;
      }
      continue;
    }
    if (c != '<' || at + 1 >= html.size()) {
      text += c;
      ++at;
      continue;
    }
    if (html.compare(at, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", at + 4);
      // A comment without an end swallows the rest of the text.
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const char next = html[at + 1];
    const bool closing = next == '/';
    // A tag needs a letter after "<" or "</", so "<3" stays as text; "!" and "?" let declarations
    // and processing instructions be skipped like tags.
    if (!IsAsciiLetter(closing ? (at + 2 < html.size() ? html[at + 2] : ' ') : next) &&
        next != '!' && next != '?') {
      text += c;  // "a < b": no tag
      ++at;
      continue;
    }
    std::size_t nameEnd = at + (closing ? 2 : 1);
    std::string name;
    // Digits belong to the name for the sake of "h1" to "h6". The name stops at any other
    // character, so "<BR/>" gives "br".
    while (nameEnd < html.size() && (IsAsciiLetter(html[nameEnd]) ||
                                     std::isdigit(static_cast<unsigned char>(html[nameEnd])))) {
      name += AsciiLower(html[nameEnd++]);
    }
    const std::size_t end = html.find('>', nameEnd);
    if (end == std::string_view::npos) break;  // a tag cut short hides the rest
    at = end + 1;
    if (!closing && (name == "script" || name == "style")) {
      // Their content is code, not text: skip to the closing tag.
      std::size_t close = at;
      // Stops at "</" followed by the same name in either case; any other "<", as in "i<n", is
      // stepped over as part of the code.
      while ((close = html.find('<', close)) != std::string_view::npos &&
             !(StartsWithNoCase(html, close, "</") && StartsWithNoCase(html, close + 2, name))) {
        ++close;
      }
      if (close == std::string_view::npos) break;
      const std::size_t closeEnd = html.find('>', close);
      at = closeEnd == std::string_view::npos ? html.size() : closeEnd + 1;
      continue;
    }
    // Inline tags vanish without a trace, so "wo<b>r</b>d" stays "word", while "one<br>two"
    // becomes "one two".
    if (BreaksText(name)) text += ' ';
  }
  return FoldSpaces(text);
}

std::vector<FeedItem> ParseNewsFeed(std::string_view document) {
  if (document.size() > MaxFeedBytes) return {};
  pugi::xml_document xml;
  // The encoding is detected from the document; names and values then come out of pugixml as
  // UTF-8, which the text functions above rely on.
  if (!xml.load_buffer(document.data(), document.size(), pugi::parse_default,
                       pugi::encoding_auto)) {
    return {};
  }
  const pugi::xml_node root = xml.document_element();
  std::vector<ParsedItem> items;
  // The root decides by its local name; any other, such as the "RDF" of RSS 1.0, yields an empty
  // list, as does a document that does not parse.
  if (LocalName(root) == "rss") {
    ReadRss(Child(root, "channel"), items);
  } else if (LocalName(root) == "feed") {
    ReadAtom(root, items);
  } else {
    return {};
  }
  // Done before the dates are examined and the list is cut, so that an entry with nothing to show
  // neither prevents the sorting nor takes up a place.
  std::erase_if(items, [](const ParsedItem& parsed) {
    return parsed.item.title.empty() && parsed.item.summary.empty();
  });
  // Newest first, but only if every item has a date, since the comparison reads both; one undated
  // item leaves the whole list in the feed's order. The stable sort keeps that order among equal
  // times.
  if (std::all_of(items.begin(), items.end(), [](const ParsedItem& p) { return p.date; })) {
    std::stable_sort(items.begin(), items.end(), [](const ParsedItem& a, const ParsedItem& b) {
      return a.date->seconds > b.date->seconds;
    });
  }
  // Cut after sorting, so that in a dated feed the oldest items are the ones dropped.
  if (items.size() > MaxFeedItems) items.resize(MaxFeedItems);
  std::vector<FeedItem> result;
  result.reserve(items.size());
  for (ParsedItem& parsed : items) result.push_back(std::move(parsed.item));
  return result;
}
