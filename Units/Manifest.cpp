#include "Manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageBox.h"
#include "vcl/Exception.h"

namespace {

constexpr char16_t XmlErrorCaption[] = u"Error in XML file!";

// Every line, whether it ended in CR LF, LF, CR or nothing, ends in one LF afterwards.
std::string JoinLines(std::string_view body) {
  std::string text;
  text.reserve(body.size() + 1);
  std::size_t start = 0;
  for (std::size_t cr = body.find('\r'); cr != std::string_view::npos;
       cr = body.find('\r', start)) {
    text.append(body.substr(start, cr - start));
    text.push_back('\n');
    start = cr + 1;
    if (start < body.size() && body[start] == '\n') ++start;
  }
  text.append(body.substr(start));
  if (!body.empty() && body.back() != '\n' && body.back() != '\r') text.push_back('\n');
  return text;
}

void ShowXmlError(const UnicodeString& text) {
  MessageBox(nullptr, text, XmlErrorCaption, MB_ICONERROR);
}

// A path that leaves the installation folder is never used: the whole manifest is refused.
bool CheckPath(const UnicodeString& path) {
  if (IsInstallationPath(path)) return true;
  ShowXmlError(u"Invalid path (outside the installation folder): \"" + path + u"\"");
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsTimestampNode(pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }

// Exactly 32 hexadecimal digits of either case, as IsHashText takes them, into `hash`.
bool HashFromHex(const char* text, std::array<std::uint8_t, 16>& hash) {
  for (std::size_t k = 0; k < hash.size(); ++k) {
    const int high = HexDigit(text[2 * k]);
    const int low = high < 0 ? -1 : HexDigit(text[2 * k + 1]);
    if (low < 0) return false;
    hash[k] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return text[32] == '\0';
}

}  // namespace

bool IsInstallationPath(const UnicodeString& path) {
  if (path.empty()) return true;
  if (path[0] == u'\\' || path[0] == u'/') return false;
  const char16_t first = path[0];
  const bool letter = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
  if (letter && path.size() >= 2 && path[1] == u':') return false;
  // A segment of exactly "..", between separators or the ends, leaves the folder.
  std::size_t segment = 0;  // where the current segment starts
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'\\' && path[i] != u'/') continue;
    if (i - segment == 2 && path[segment] == u'.' && path[segment + 1] == u'.') return false;
    segment = i + 1;
  }
  return true;
}

double StampFromText(std::string_view text) {
  // Leading zeros are allowed; only the value has to fit in 64 bits.
  std::uint64_t bits = 0;
  bool valid = !text.empty();
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || (bits >> 60) != 0) {
      valid = false;
      break;
    }
    bits = (bits << 4) | static_cast<std::uint64_t>(digit);
  }
  if (!valid) {
    throw EConvertError(u"'0x" + Utf8ToUnicode(text) + u"' is not a valid integer value");
  }
  return std::bit_cast<double>(bits);
}

bool ParseManifest(std::string_view body, ManifestSet& manifest, File& self) {
  // pugixml parses in place: `text` must outlive `document`.
  std::string text = JoinLines(body);
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer_inplace(
      text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    ShowXmlError(Utf8ToUnicode(result.description()));
    return false;
  }
  if (document.find_node(IsTimestampNode)) {
    ShowXmlError(u"Invalid XML (contains <timestamp />)!");
    return false;
  }

  // Only elements are entries: text and CDATA directly under the root carry nothing.
  pugi::xml_node entry = document.document_element().first_child();
  while (entry && entry.type() != pugi::node_element) entry = entry.next_sibling();
  const auto nextEntry = [](pugi::xml_node node) {
    do node = node.next_sibling();
    while (node && node.type() != pugi::node_element);
    return node;
  };

  File newSelf;
  if (entry && std::strcmp(entry.name(), "self") == 0) {
    newSelf.path = Utf8ToPath(entry.attribute("path").as_string());
    if (!CheckPath(newSelf.path)) return false;
    newSelf.HashFromText(Utf8ToUnicode(entry.attribute("hash").as_string()));
    newSelf.size = entry.attribute("size").as_llong(-1);
    entry = nextEntry(entry);
  }

  // The entries in the order read, their paths' keys one after the other in `keys`; then put
  // in key order by a stable sort (of paths equal but for case the first one read wins, as
  // with inserting them one by one), which a manifest that publish wrote does not need, and
  // handed to the set in its own order.
  std::vector<File> records;
  std::wstring keys;
  std::vector<std::size_t> keyEnds;
  bool inOrder = true;  // every key above the one before
  const auto key = [&](std::size_t i) {
    const std::size_t start = i == 0 ? 0 : keyEnds[i - 1];
    return std::wstring_view(keys).substr(start, keyEnds[i] - start);
  };
  for (; entry; entry = nextEntry(entry)) {
    const bool critical = std::strcmp(entry.name(), "critical") == 0;
    // One pass over the attributes; of two of one name the first counts, as pugixml's lookup
    // by name finds it.
    pugi::xml_attribute pathAttribute;
    pugi::xml_attribute hashAttribute;
    pugi::xml_attribute sizeAttribute;
    pugi::xml_attribute stampAttribute;
    bool once = false;
    for (const pugi::xml_attribute attribute : entry.attributes()) {
      const char* name = attribute.name();
      const auto take = [&](pugi::xml_attribute& slot) {
        if (!slot) slot = attribute;
      };
      if (std::strcmp(name, "path") == 0) {
        take(pathAttribute);
      } else if (std::strcmp(name, "hash") == 0) {
        take(hashAttribute);
      } else if (std::strcmp(name, "size") == 0) {
        take(sizeAttribute);
      } else if (std::strcmp(name, "timestamp") == 0) {
        take(stampAttribute);
      } else if (std::strcmp(name, "once") == 0) {
        once = true;
      }
    }
    const char* pathText = pathAttribute.as_string();
    const char* hashText = hashAttribute.as_string();
    UnicodeString path = Utf8ToPath(pathText);
    if (!CheckPath(path)) return false;
    // Refused in a box like any other malformed manifest: an error page of the server
    // (HTML whose elements carry no hash) must end the run with the buttons enabled.
    std::array<std::uint8_t, 16> hash{};
    if (!HashFromHex(hashText, hash)) {
      ShowXmlError(u"Invalid hash: " + Utf8ToUnicode(hashText));
      return false;
    }
    const std::int64_t size = sizeAttribute.as_llong(0);
    const double timestamp = stampAttribute ? StampFromText(stampAttribute.value()) : 0.0;
    AppendPathKey(path, keys);
    keyEnds.push_back(keys.size());
    const std::size_t i = keyEnds.size() - 1;
    if (i > 0 && !(key(i - 1) < key(i))) inOrder = false;
    records.emplace_back(critical, once, std::move(path), UnicodeString(), size, timestamp);
    records.back().hash = hash;
  }
  std::vector<std::uint32_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  if (!inOrder) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  }
  ManifestSet entries;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && key(order[i]) == key(order[i - 1])) continue;
    entries.emplace_hint(entries.end(), std::move(records[order[i]]));
  }

  manifest.swap(entries);
  self = std::move(newSelf);
  return true;
}

bool ParseManifest(TStream& body, ManifestSet& manifest, File& self) {
  const std::int64_t position = body.Position();
  const std::int64_t size = body.Size();
  std::string bytes(static_cast<std::size_t>(size > position ? size - position : 0), '\0');
  if (!bytes.empty()) body.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return ParseManifest(std::string_view(bytes), manifest, self);
}
