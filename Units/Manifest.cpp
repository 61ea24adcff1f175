#include "Manifest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Units/BoxText.h"
#include "Units/LauncherNames.h"
#include "Units/ManifestSignature.h"
#include "Units/ParallelParts.h"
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
// names one of the launcher's own files. Any refusal refuses the whole manifest: the text of
// its box is returned, and `path` is then not to be used.
std::optional<UnicodeString> ReadPath(std::string_view utf8, UnicodeString& path) {
  if (utf8.size() > MaxPathBytes) return u"Too long: \"" + BoxText(utf8) + u"\"";
  path = Utf8ToPath(utf8);
  if (!IsInstallationPath(path)) {
    return u"Invalid path (outside the installation folder): \"" + BoxText(path) + u"\"";
  }
  if (HoldsOwnName(path)) {
    return u"Invalid path (a name the launcher keeps for itself): \"" + BoxText(path) + u"\"";
  }
  return std::nullopt;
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
    for (pugi::xml_attribute attribute = entry.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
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

// The "sha256" that every entry of a signed manifest carries; when it is missing or not 64
// hexadecimal digits, the reason for the untrusted-answer box is returned.
std::optional<UnicodeString> ReadSha256(pugi::xml_attribute sha256, File& record) {
  std::array<std::uint8_t, 32> digest{};
  if (!BytesFromHex(sha256.as_string(), digest)) {
    return u"The entry \"" + record.path + u"\" in files.xml carries no valid sha256.";
  }
  record.sha256 = digest;
  return std::nullopt;
}

// Why an ordinary entry refused the manifest: a box, or what was raised while it was read.
// Entries are read on several threads; only the first refused entry is reported, on the
// thread that parses, as if the entries had been read one by one.
struct Refusal {
  enum class Box { XmlError, UntrustedAnswer };
  Box box = Box::XmlError;
  UnicodeString text;
  std::exception_ptr raised;  // when set, raised again in place of the box

  void Report() const {
    if (raised) std::rethrow_exception(raised);
    if (box == Box::XmlError) {
      ShowXmlError(text);
    } else {
      ShowUntrustedAnswer(text);
    }
  }
};

// An ordinary entry into `record`, checked in the order of the boxes: path, hash, stamp, and
// for a signed manifest the SHA-256. May raise (EConvertError for a stamp).
std::optional<Refusal> ReadEntry(pugi::xml_node entry, bool signedManifest, File& record) {
  const EntryAttributes attributes(entry);
  record.critical = std::strcmp(entry.name(), "critical") == 0;
  record.once = attributes.once;
  if (auto refused = ReadPath(attributes.path.as_string(), record.path)) {
    return Refusal{Refusal::Box::XmlError, std::move(*refused), nullptr};
  }
  // Refused in a box like any other malformed manifest: an error page of the server (HTML
  // whose elements carry no hash) must end the run with the buttons enabled.
  const char* hashText = attributes.hash.as_string();
  if (!HashFromHex(hashText, record.hash)) {
    return Refusal{Refusal::Box::XmlError, u"Invalid hash: " + Utf8ToUnicode(hashText), nullptr};
  }
  record.size = attributes.size.as_llong(0);
  record.timestamp = attributes.timestamp ? StampFromText(attributes.timestamp.value()) : 0.0;
  record.length = ReadLength(attributes.length);
  if (signedManifest) {
    if (auto refused = ReadSha256(attributes.sha256, record)) {
      return Refusal{Refusal::Box::UntrustedAnswer, std::move(*refused), nullptr};
    }
  }
  return std::nullopt;
}

// True when `node` or any node below it is named "timestamp".
bool HoldsTimestamp(pugi::xml_node node) {
  return IsTimestampNode(node) || (node.first_child() && node.find_node(IsTimestampNode));
}

// The root's children in document order; `timestamp` is set when a node outside them (the
// root itself, or one before or after it) is named "timestamp".
std::vector<pugi::xml_node> RootChildren(const pugi::xml_document& document, bool& timestamp) {
  const pugi::xml_node root = document.document_element();
  timestamp = IsTimestampNode(root);
  for (const pugi::xml_node node : document.children()) {
    if (node != root && HoldsTimestamp(node)) timestamp = true;
  }
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
    children.push_back(node);
  }
  return children;
}

// Entries each reading thread takes at least: fewer are not worth a thread.
constexpr std::size_t EntriesPerThread = 2048;
// The most children of the root a part holds: a thread takes a part at a time.
constexpr std::size_t NodesPerPart = 1024;

// The records of one run of consecutive children of the root, read on one thread.
struct EntryPart {
  std::vector<File> records;
  bool inOrder = true;             // every path above the one before
  std::optional<Refusal> refusal;  // of the part's first refused entry; reading stopped there
  bool timestamp = false;          // a node of the run, or below one, is named "timestamp"
};

// The entries among `nodes`, each checked as ReadEntry does; every node is looked through for
// "timestamp", which refuses the manifest whatever else it holds. Built apart from the other
// parts, which are written at the same time beside it.
EntryPart ReadPart(std::span<const pugi::xml_node> nodes, bool signedManifest) {
  EntryPart part;
  part.records.reserve(nodes.size());
  for (const pugi::xml_node node : nodes) {
    if (HoldsTimestamp(node)) {
      part.timestamp = true;
      break;
    }
    // Only elements are entries: text and CDATA directly under the root carry nothing.
    if (part.refusal || node.type() != pugi::node_element) continue;
    // What an entry raises refuses like a box: the nodes after it are still looked through.
    try {
      part.refusal = ReadEntry(node, signedManifest, part.records.emplace_back());
    } catch (...) {
      part.refusal = Refusal{Refusal::Box::XmlError, UnicodeString(), std::current_exception()};
    }
    const std::size_t read = part.records.size();
    if (!part.refusal && read > 1 &&
        ComparePaths(part.records[read - 2].path, part.records[read - 1].path) >= 0) {
      part.inOrder = false;
    }
  }
  return part;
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
  bool timestamp = false;
  const std::vector<pugi::xml_node> children = RootChildren(document, timestamp);
  // The self entry is the first element, when it is named so.
  std::size_t first = 0;
  while (first < children.size() && children[first].type() != pugi::node_element) ++first;
  const bool hasSelf = first < children.size() && std::strcmp(children[first].name(), "self") == 0;
  const std::size_t ordinary = hasSelf ? first + 1 : 0;  // where the ordinary entries start
  for (std::size_t i = 0; i < ordinary; ++i) timestamp = timestamp || HoldsTimestamp(children[i]);

  // The rest is read in parts on several threads (the document is only read from now on).
  // Nothing is reported before they all ended; then the refusals come in the order of the
  // checks, the first refused entry in document order last.
  const std::span<const pugi::xml_node> rest = std::span(children).subspan(ordinary);
  const std::size_t threads = ThreadCount(rest.size(), EntriesPerThread);
  std::vector<EntryPart> parts(
      std::max<std::size_t>(1, (rest.size() + NodesPerPart - 1) / NodesPerPart));
  RunParts(parts.size(), threads, "manifest read", [&](std::size_t p) {
    const std::size_t begin = PartBegin(rest.size(), parts.size(), p);
    const std::size_t end = PartBegin(rest.size(), parts.size(), p + 1);
    parts[p] = ReadPart(rest.subspan(begin, end - begin), signedVersion != nullptr);
  });

  for (const EntryPart& part : parts) timestamp = timestamp || part.timestamp;
  if (timestamp) {
    ShowXmlError(u"Invalid XML (contains <timestamp />)!");
    return false;
  }
  std::uint64_t version = 0;
  if (signedVersion != nullptr && !ReadVersion(document.document_element(), version)) {
    ShowUntrustedAnswer(u"files.xml carries no valid version (a decimal number on its root).");
    return false;
  }
  File newSelf;
  if (hasSelf) {
    const EntryAttributes attributes(children[first]);
    if (auto refused = ReadPath(attributes.path.as_string(), newSelf.path)) {
      ShowXmlError(*refused);
      return false;
    }
    newSelf.HashFromText(Utf8ToUnicode(attributes.hash.as_string()));
    newSelf.size = attributes.size.as_llong(-1);
    newSelf.length = ReadLength(attributes.length);
    if (signedVersion != nullptr) {
      if (auto refused = ReadSha256(attributes.sha256, newSelf)) {
        ShowUntrustedAnswer(*refused);
        return false;
      }
    }
  }
  for (const EntryPart& part : parts) {
    if (part.refusal) {
      part.refusal->Report();
      return false;
    }
  }

  // Put in the set's order by a stable sort (of paths equal but for case the first one read
  // wins, as with inserting them one by one), which a manifest that publish wrote does not
  // need.
  bool inOrder = true;
  std::size_t count = 0;
  const File* last = nullptr;  // of the parts before
  for (const EntryPart& part : parts) {
    if (part.records.empty()) continue;
    if (!part.inOrder ||
        (last != nullptr && ComparePaths(last->path, part.records.front().path) >= 0)) {
      inOrder = false;
    }
    count += part.records.size();
    last = &part.records.back();
  }
  std::vector<File> records;
  records.reserve(count);
  if (inOrder) {
    for (EntryPart& part : parts) {
      std::move(part.records.begin(), part.records.end(), std::back_inserter(records));
    }
  } else {
    std::vector<File*> order;
    order.reserve(count);
    for (EntryPart& part : parts) {
      for (File& record : part.records) order.push_back(&record);
    }
    StableSortInParts(
        order, parts.size(), threads, "manifest sort",
        [](const File* a, const File* b) { return ComparePaths(a->path, b->path) < 0; });
    for (File* record : order) {
      if (!records.empty() && ComparePaths(records.back().path, record->path) == 0) continue;
      records.push_back(std::move(*record));
    }
  }
  ManifestSet entrySet = ManifestSet::FromOrdered(std::move(records));

  manifest.swap(entrySet);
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
