#include "Manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Units/BoxText.h"
#include "Units/LauncherNames.h"
#include "Units/ManifestSignature.h"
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

// The path attribute as it will be used: refused, never cut, when it is longer than the
// paths the launcher sends and opens; refused when it leaves the installation folder or
// names one of the launcher's own files. Any refusal refuses the whole manifest.
bool ReadPath(std::string_view utf8, UnicodeString& path) {
  if (utf8.size() > MaxPathBytes) {
    ShowXmlError(u"Too long: \"" + BoxText(utf8) + u"\"");
    return false;
  }
  path = Utf8ToPath(utf8);
  if (!IsInstallationPath(path)) {
    ShowXmlError(u"Invalid path (outside the installation folder): \"" + BoxText(path) + u"\"");
    return false;
  }
  if (HoldsOwnName(path)) {
    ShowXmlError(u"Invalid path (a name the launcher keeps for itself): \"" + BoxText(path) +
                 u"\"");
    return false;
  }
  return true;
}

// The decoded length: absent (-1), or a count of bytes.
std::int64_t ReadLength(pugi::xml_attribute length) {
  if (!length) return -1;
  const long long value = length.as_llong(-1);
  return value < 0 ? -1 : value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsTimestampNode(pugi::xml_node node) {
  const char* name = node.name();
  return name[0] == 't' && std::strcmp(name, "timestamp") == 0;
}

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

// An entry's attributes, found in one pass; of two of one name the first counts, as
// pugixml's lookup by name finds it.
struct EntryAttributes {
  pugi::xml_attribute path;
  pugi::xml_attribute hash;
  pugi::xml_attribute size;
  pugi::xml_attribute timestamp;
  pugi::xml_attribute length;
  pugi::xml_attribute sha256;
  bool once = false;

  explicit EntryAttributes(pugi::xml_node entry) {
    for (const pugi::xml_attribute attribute : entry.attributes()) {
      const char* name = attribute.name();
      const auto take = [&](pugi::xml_attribute& slot) {
        if (!slot) slot = attribute;
      };
      // By the first letter, then the whole name.
      switch (name[0]) {
        case 'p':
          if (std::strcmp(name, "path") == 0) take(path);
          break;
        case 'h':
          if (std::strcmp(name, "hash") == 0) take(hash);
          break;
        case 's':
          if (std::strcmp(name, "size") == 0) {
            take(size);
          } else if (std::strcmp(name, "sha256") == 0) {
            take(sha256);
          }
          break;
        case 't':
          if (std::strcmp(name, "timestamp") == 0) take(timestamp);
          break;
        case 'l':
          if (std::strcmp(name, "length") == 0) take(length);
          break;
        case 'o':
          if (std::strcmp(name, "once") == 0) once = true;
          break;
        default: break;
      }
    }
  }
};

// The root's "version" of a signed manifest: 1 to 20 decimal digits that fit in 64 bits.
bool ReadVersion(pugi::xml_node root, std::uint64_t& version) {
  const std::string_view text = root.attribute("version").as_string();
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  version = value;
  return true;
}

// The "sha256" that every entry of a signed manifest carries; refused in the untrusted-answer
// box when it is missing or not 64 hexadecimal digits.
bool ReadSha256(pugi::xml_attribute sha256, File& record) {
  std::array<std::uint8_t, 32> digest{};
  if (!BytesFromHex(sha256.as_string(), digest)) {
    ShowUntrustedAnswer(u"The entry \"" + record.path +
                        u"\" in files.xml carries no valid sha256.");
    return false;
  }
  record.sha256 = digest;
  return true;
}

// Both parsers. `signedVersion` is null for a plain manifest; for a signed one it receives
// the root's version, and every entry must carry its SHA-256.
bool Parse(std::string_view body, ManifestSet& manifest, File& self, std::uint64_t* signedVersion) {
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
  std::uint64_t version = 0;
  if (signedVersion != nullptr && !ReadVersion(document.document_element(), version)) {
    ShowUntrustedAnswer(u"files.xml carries no valid version (a decimal number on its root).");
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
    const EntryAttributes attributes(entry);
    if (!ReadPath(attributes.path.as_string(), newSelf.path)) return false;
    newSelf.HashFromText(Utf8ToUnicode(attributes.hash.as_string()));
    newSelf.size = attributes.size.as_llong(-1);
    newSelf.length = ReadLength(attributes.length);
    if (signedVersion != nullptr && !ReadSha256(attributes.sha256, newSelf)) return false;
    entry = nextEntry(entry);
  }

  // The entries in the order read; then put in the set's order by a stable sort (of paths
  // equal but for case the first one read wins, as with inserting them one by one), which a
  // manifest that publish wrote does not need, and handed to the set in that order.
  std::vector<File> records;
  bool inOrder = true;  // every path above the one before
  for (; entry; entry = nextEntry(entry)) {
    const bool critical = std::strcmp(entry.name(), "critical") == 0;
    const EntryAttributes attributes(entry);
    UnicodeString path;
    if (!ReadPath(attributes.path.as_string(), path)) return false;
    // Refused in a box like any other malformed manifest: an error page of the server
    // (HTML whose elements carry no hash) must end the run with the buttons enabled.
    const char* hashText = attributes.hash.as_string();
    std::array<std::uint8_t, 16> hash{};
    if (!HashFromHex(hashText, hash)) {
      ShowXmlError(u"Invalid hash: " + Utf8ToUnicode(hashText));
      return false;
    }
    const std::int64_t size = attributes.size.as_llong(0);
    const double timestamp =
        attributes.timestamp ? StampFromText(attributes.timestamp.value()) : 0.0;
    if (!records.empty() && ComparePaths(records.back().path, path) >= 0) inOrder = false;
    File& record = records.emplace_back(critical, attributes.once, std::move(path), UnicodeString(),
                                        size, timestamp);
    record.hash = hash;
    record.length = ReadLength(attributes.length);
    if (signedVersion != nullptr && !ReadSha256(attributes.sha256, record)) return false;
  }
  std::vector<std::uint32_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  if (!inOrder) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return ComparePaths(records[a].path, records[b].path) < 0;
    });
  }
  ManifestSet entries;
  for (const std::uint32_t i : order) {
    if (!entries.empty() && ComparePaths(entries.rbegin()->path, records[i].path) == 0) continue;
    entries.emplace_hint(entries.end(), std::move(records[i]));
  }

  manifest.swap(entries);
  self = std::move(newSelf);
  if (signedVersion != nullptr) *signedVersion = version;
  return true;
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
  return Parse(body, manifest, self, nullptr);
}

bool ParseSignedManifest(std::string_view body, ManifestSet& manifest, File& self,
                         std::uint64_t& version) {
  return Parse(body, manifest, self, &version);
}

bool ParseManifest(TStream& body, ManifestSet& manifest, File& self) {
  const std::int64_t position = body.Position();
  const std::int64_t size = body.Size();
  std::string bytes(static_cast<std::size_t>(size > position ? size - position : 0), '\0');
  if (!bytes.empty()) body.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return ParseManifest(std::string_view(bytes), manifest, self);
}
