/*
 * Builds a readable report of what a launcher binary holds and prints it once at the end, so an
 * error that stops the run leaves no partial report. Each section looks up its resources, decodes
 * them and appends to one shared text. ShowStrings has to run before ShowOthers, because it
 * collects the font names that ShowOthers leaves out. ShowOthers skips by type and name what has a
 * section of its own, so a new section needs a matching skip there, or its resource is listed
 * twice.
 */
#include "ShowVerb.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "ImagePackVerbs.h"
#include "PngStream.h"
#include "ResourceVerbs.h"
#include "SettingsResource.h"
#include "TLauncherBinary.h"
#include "Units/LauncherOptions.h"
#include "Units/LauncherResources.h"
#include "Units/ManifestKey.h"
#include "Units/Settings.h"

namespace {

constexpr char Usage[] =
    "usage: packsmith show <binary>\n"
    "\n"
    "Prints what the launcher <binary> holds, decoded: its settings and options under the\n"
    "names of the options that write them, the string rows of each language block, the\n"
    "font each block names, the pictures of its image pack and its icon with their sizes, and\n"
    "every other resource. Texts are quoted; in them \\\" is a quote, \\\\ a backslash, \\t,\n"
    "\\n and \\r what the strings verb reads, and \\u followed by four hexadecimal digits any\n"
    "other control character. A value marked (default) is not in the binary: the launcher\n"
    "uses it.\n";

// Works on the UTF-8 bytes one at a time. This is sound because every byte of a multi-byte
// character is 0x80 or above and so never equals a quote, a backslash or a control character.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (const char c : UnicodeToUtf8(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Joins byte pairs with the low byte first, so 41 00 becomes "A". Testing i + 1 keeps the second
// read inside the data, drops an odd last byte and handles empty data without underflow.
std::u16string Utf16Le(const std::vector<std::uint8_t>& data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return text;
}

// Values line up in one column: the 9 characters of "--retries" are followed by 11 spaces. A key
// of 20 characters or more still gets one space, so it never runs into its value.
void Line(std::string& out, const std::string& key, const std::string& value) {
  const std::size_t width = 20;
  out += "  " + key + std::string(key.size() < width ? width - key.size() : 1, ' ') + value + "\n";
}

void ShowSettings(const ResourceContainer& resources, std::string& out) {
  const ResourceEntry* entry = resources.Find(RT_RCDATA, SettingsResourceId);
  if (entry == nullptr) {
    out += "settings (RCDATA #64832): none; the launcher shows \"No settings\" and stops\n";
    return;
  }
  out += "settings (RCDATA #64832):\n";
  const TSettingsTexts texts = DecodeSettings(entry->data);
  for (std::size_t i = 0; i < SettingsFields.size(); ++i) {
    std::string value = Quoted(texts[i]);
    // An unusable URL is shown with its reason and does not stop the report, since the settings
    // verb can write one with --force.
    if (i == BaseUrlField) {
      if (const std::string problem = BaseUrlProblem(texts[i]); !problem.empty()) {
        value += "  (the launcher cannot use it: it " + problem + ")";
      }
    }
    Line(out, "--" + std::string(SettingsFields[i].option), value);
  }
}

// Each public-key line by its key's fingerprint (the SHA-256 of the key, as publish keygen
// prints it); a line that holds no key still makes the launcher refuse unsigned manifests.
void ShowManifestKeys(const ResourceEntry* options, std::string& out) {
  constexpr std::string_view Prefix = "public-key=";
  const std::string text =
      options != nullptr ? std::string(options->data.begin(), options->data.end()) : std::string();
  bool any = false;
  std::size_t start = 0;
  while (start < text.size()) {
    // find gives npos on a last line without a line feed, and min turns that into the end of the
    // text. The next start then lies past the end, which stops the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // With CR LF line ends the CR would otherwise count as part of the key's digits.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(Prefix)) continue;
    // Set before the key is parsed, so a line with a bad key also keeps the closing "taken
    // unsigned" line from being printed.
    any = true;
    const auto key = ManifestKeyFromHex(line.substr(Prefix.size()));
    Line(out, "--public-key",
         key ? "SHA-256 " + ManifestKeyFingerprint(*key)
             : "not a key (the launcher refuses every files.xml)");
  }
  if (!any) Line(out, "--public-key", "none, files.xml is taken unsigned  (default)");
}

void ShowOptions(const ResourceContainer& resources, std::string& out) {
  const ResourceEntry* entry = resources.Find(RT_RCDATA, UnicodeString(OptionsResourceName));
  // The parsed options hold a value whether or not the binary sets one, so they cannot show what
  // is a default. The keys are therefore collected in a second pass over the raw text.
  std::set<std::string> given;
  LauncherOptions options;
  if (entry != nullptr) {
    options = ParseLauncherOptions(entry->data);
    const std::string text(entry->data.begin(), entry->data.end());
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::size_t equals = text.find('=', start);
      // The "=" found may belong to a later line, or be npos, and then this line has none and is
      // passed over. For "languages=1" plus a line feed, equals is 9 and end is 11, so "languages"
      // is recorded.
      if (equals < end) given.insert(text.substr(start, equals - start));
      start = end + 1;
    }
  }
  out += entry == nullptr ? "options (RCDATA OPTIONS): none, the launcher's defaults\n"
                          : "options (RCDATA OPTIONS):\n";
  // The mark depends on the key being present, not on its value: a key that spells out the default
  // value is shown without it.
  const auto mark = [&](const char* key) { return given.count(key) != 0 ? "" : "  (default)"; };
  const std::pair<const char*, const UnicodeString*> links[] = {
      {"website", &options.websiteLink}, {"discord", &options.discordLink},
      {"forum", &options.forumLink},     {"account", &options.accountLink},
      {"facebook", &options.fbLink},     {"news", &options.newsFeed},
  };
  for (const auto& [key, value] : links) {
    Line(out, std::string("--") + key, Quoted(*value) + mark(key));
  }
  const std::pair<const char*, bool> switches[] = {{"skip-peer-check", options.skipPeerCheck},
                                                   {"skip-host-check", options.skipHostCheck},
                                                   {"languages", options.showLanguages}};
  for (const auto& [key, on] : switches) {
    Line(out, std::string("--") + key, std::string(on ? "on" : "off") + mark(key));
  }
  Line(out, "--retries", std::to_string(options.retries) + mark("retries"));
  // `entry` may be null here; ShowManifestKeys then reads an empty text and reports that there is
  // no key.
  ShowManifestKeys(entry, out);
}

// The rows of the string table, and which resources the blocks' row 0 name as fonts.
void ShowStrings(const ResourceContainer& resources, std::string& out,
                 std::set<std::u16string>& fontNames) {
  // Rows are taken out of this map as they are printed, so what remains after the language loop is
  // exactly the rows outside every block.
  std::map<int, std::u16string> rows;
  for (const ResourceEntry& entry : resources.Entries()) {
    if (entry.type == RT_STRING && entry.name.IsInteger()) {
      rows[entry.name.Integer()] = Utf16Le(entry.data);
    }
  }
  std::string fonts = "fonts:\n";
  for (const int base : LanguageBases) {
    const auto first = rows.find(base);
    // Copied, because the loop below erases this row from the map and the font name is still
    // needed afterwards.
    const std::u16string row0 = first == rows.end() ? std::u16string() : first->second;
    out += "strings, language " + std::to_string(base) + " (rows " + std::to_string(base) + "-" +
           std::to_string(base + LanguageRows - 1) + " read, later ones if there):\n";
    for (int row = base; row < base + LanguageBlockSize; ++row) {
      const auto found = rows.find(row);
      // The first LanguageRows rows of a block are always printed, as "(missing)" if need be. The
      // rows after them, up to the block's size, appear only when they exist.
      if (found == rows.end() && row >= base + LanguageRows) continue;
      Line(out, std::to_string(row), found == rows.end() ? "(missing)" : Quoted(found->second));
      if (found != rows.end()) rows.erase(found);
    }
    // Row 0 reads as resource name, "|", face name: "F|Sans" means the face "Sans" from the RCDATA
    // resource "F". A missing row counts as empty and so names no font.
    const std::size_t bar = row0.find(u'|');
    std::string font = "(row " + std::to_string(base) + " names no font)";
    if (bar != std::u16string::npos) {
      const std::u16string name = row0.substr(0, bar);
      // Recorded whether or not the resource exists; a name without a resource simply matches
      // nothing in ShowOthers.
      fontNames.insert(name);
      const ResourceEntry* file = resources.Find(RT_RCDATA, name);
      font = "face " + Quoted(row0.substr(bar + 1)) + " from RCDATA " + Quoted(name) +
             (file != nullptr ? " (" + std::to_string(file->data.size()) + " bytes)"
                              : " (missing: the launcher stops)");
    }
    // Kept in a text of its own, so that the fonts of all languages follow the last string row as
    // one section.
    fonts += "  language " + std::to_string(base) + ": " + font + "\n";
  }
  if (!rows.empty()) {
    out += "strings outside the language blocks:\n";
    for (const auto& [row, text] : rows) Line(out, std::to_string(row), Quoted(text));
  }
  out += fonts;
}

void ShowImages(const TLauncherBinary& binary, const std::string& path, std::string& out) {
  if (binary.Resources().Find(RT_RCDATA, std::uint16_t{1}) == nullptr) {
    out += "images (RCDATA #1): none; the launcher stops at start\n";
    return;
  }
  const std::vector<TPackRecord> records = PackRecords(binary, path);
  out += "images (RCDATA #1):\n";
  std::set<std::int32_t> numbers;
  for (const TPackRecord& record : records) {
    // Unused records are left out of `numbers` as well, so a picture number that only an unused
    // record carries is reported as missing below.
    if (!record.used) continue;
    numbers.insert(record.number);
    Line(out, std::to_string(record.number),
         record.picture +
             (record.bytes ? "  " + std::to_string(*record.bytes) + " bytes" : std::string()));
  }
  std::string missing;
  for (const std::int32_t number : LauncherImageNumbers()) {
    if (numbers.count(number) == 0) missing += " " + std::to_string(number);
  }
  if (!missing.empty()) out += "  missing, asked for by the launcher:" + missing + "\n";
}

void ShowIcon(const ResourceContainer& resources, std::string& out) {
  const ResourceEntry* entry = resources.Find(RT_RCDATA, UnicodeString(IconResourceName));
  out += "icon (RCDATA ICON): ";
  if (entry == nullptr) {
    out += "none; the windows and the shortcut show the window system's default\n";
    return;
  }
  try {
    TPngImage picture;
    // The name "it" makes the error read on from the label already written: "icon (RCDATA ICON):
    // it is not a PNG the launcher can read".
    DecodePng(entry->data.data(), entry->data.size(), "it", picture);
    out += std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()) + "  " +
           std::to_string(entry->data.size()) + " bytes\n";
    if (resources.Find(RT_GROUP_ICON, std::uint16_t{1}) != nullptr) {
      out += "  also the program's icon group for the shell (RT_GROUP_ICON 1, RT_ICON 1)\n";
    }
  } catch (const TToolError& error) {
    // A bad icon becomes a line of the report, so the remaining sections are still shown.
    out += std::string(error.what()) + "; the launcher shows none\n";
  }
}

void ShowOthers(const ResourceContainer& resources, const std::set<std::u16string>& fontNames,
                std::string& out) {
  std::string lines;
  for (const ResourceEntry& entry : resources.Entries()) {
    // String entries with a text name are not skipped: ShowStrings takes only integer rows, so
    // this is where they show up.
    if (entry.type == RT_STRING && entry.name.IsInteger()) continue;
    if ((entry.type == RT_GROUP_ICON || entry.type == RT_ICON) && entry.name.IsInteger() &&
        entry.name.Integer() == 1) {
      continue;
    }
    if (entry.type == RT_RCDATA && entry.name.IsInteger() &&
        (entry.name.Integer() == SettingsResourceId || entry.name.Integer() == 1)) {
      continue;
    }
    // Text names are compared through Matches, the container's own rule, and not as plain strings.
    // Only RCDATA is tested, so a resource of another type that shares a font's name is still
    // listed.
    if (entry.type == RT_RCDATA && !entry.name.IsInteger()) {
      const ResourceName& name = entry.name;
      if (name.Matches(UnicodeString(OptionsResourceName)) ||
          name.Matches(UnicodeString(IconResourceName))) {
        continue;
      }
      bool font = false;
      for (const std::u16string& fontName : fontNames) font = font || name.Matches(fontName);
      if (font) continue;
    }
    Line(lines, TypeText(entry.type) + " " + entry.name.Describe(),
         std::to_string(entry.data.size()) + " bytes");
  }
  // Collected apart from `out`, so that the heading appears only when there is something under it.
  if (!lines.empty()) out += "other resources:\n" + lines;
}

int Run(const TArguments& args) {
  args.ExpectPositional(1, "<binary>");
  const std::string& path = args.Positional()[0];
  const TLauncherBinary binary(path);
  // A reference into `binary`, and the sections keep pointers to its entries, so `binary` has to
  // stay alive and unchanged until the report is built.
  const ResourceContainer& resources = binary.Resources();
  std::string out;
  ShowSettings(resources, out);
  ShowOptions(resources, out);
  std::set<std::u16string> fontNames;
  ShowStrings(resources, out, fontNames);
  ShowImages(binary, path, out);
  ShowIcon(resources, out);
  ShowOthers(resources, fontNames, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

const TVerb ShowVerb = {"show", "print everything the launcher holds, decoded", Usage, {}, Run};
