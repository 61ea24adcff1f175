#include "Manifest.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <string>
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
bool ReadPath(pugi::xml_node entry, UnicodeString& path) {
  const std::string_view utf8 = entry.attribute("path").as_string();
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
std::int64_t ReadLength(pugi::xml_node entry) {
  const pugi::xml_attribute length = entry.attribute("length");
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

bool IsTimestampNode(pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }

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
bool ReadSha256(pugi::xml_node entry, File& record) {
  std::array<std::uint8_t, 32> digest{};
  if (!BytesFromHex(entry.attribute("sha256").as_string(), digest)) {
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
    if (!ReadPath(entry, newSelf.path)) return false;
    newSelf.HashFromText(Utf8ToUnicode(entry.attribute("hash").as_string()));
    newSelf.size = entry.attribute("size").as_llong(-1);
    newSelf.length = ReadLength(entry);
    if (signedVersion != nullptr && !ReadSha256(entry, newSelf)) return false;
    entry = nextEntry(entry);
  }

  ManifestSet entries;
  for (; entry; entry = nextEntry(entry)) {
    const bool critical = std::strcmp(entry.name(), "critical") == 0;
    const bool once = static_cast<bool>(entry.attribute("once"));
    UnicodeString path;
    if (!ReadPath(entry, path)) return false;
    const UnicodeString hashText = Utf8ToUnicode(entry.attribute("hash").as_string());
    // Refused in a box like any other malformed manifest: an error page of the server
    // (HTML whose elements carry no hash) must end the run with the buttons enabled.
    if (!IsHashText(hashText)) {
      ShowXmlError(u"Invalid hash: " + hashText);
      return false;
    }
    const std::int64_t size = entry.attribute("size").as_llong(0);
    const pugi::xml_attribute stamp = entry.attribute("timestamp");
    const double timestamp = stamp ? StampFromText(stamp.value()) : 0.0;
    File record(critical, once, std::move(path), hashText, size, timestamp);
    record.length = ReadLength(entry);
    if (signedVersion != nullptr && !ReadSha256(entry, record)) return false;
    // A path equal to one already read, ignoring case, is dropped: the first one wins.
    entries.insert(std::move(record));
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
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(u"\\/", start);
    if (end == UnicodeString::npos) end = path.size();
    if (end - start == 2 && path[start] == u'.' && path[start + 1] == u'.') return false;
    start = end + 1;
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
