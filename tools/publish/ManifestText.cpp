/*
 * Writes files.xml as text and reads single facts back from an earlier one. The writer joins
 * strings and escapes only paths, since its other values are numbers and hexadecimal digits. Each
 * reader parses the text anew and looks only at the root's attributes or its direct children. A
 * missing or malformed stamp or version reads as zero, so callers cannot tell the two cases apart.
 */
#include "ManifestText.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

namespace {

// Working byte by byte is fine in UTF-8, where multibyte characters hold no ASCII bytes. "a&b"
// becomes "a&amp;b"; an apostrophe may stay, as the attributes are double-quoted.
std::string XmlAttribute(const UnicodeString& text) {
  std::string out;
  for (char c : UnicodeToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Sha256Attribute(const File& entry) {
  return entry.sha256 ? " sha256=\"" + HexFromBytes(*entry.sha256) + "\"" : std::string();
}

// The root element of `xml`, or none when it cannot be read.
pugi::xml_node RootOf(pugi::xml_document& document, std::string_view xml) {
  // The returned node points into `document`, which the caller must keep alive. An empty node
  // yields empty attributes and no children, so the readers need no check of their own.
  if (!document.load_buffer(xml.data(), xml.size())) return {};
  return document.document_element();
}

// The decoded length, when the record knows it.
std::string LengthAttribute(const File& record) {
  // Zero is a known length and is written; only a negative one means unknown.
  return record.length < 0 ? std::string() : " length=\"" + std::to_string(record.length) + "\"";
}

}  // namespace

std::string StampText(double stamp) {
  // Sixteen digits and the final null. 1.0 gives 3FF0000000000000; the zero padding matters
  // because HighestStampOf accepts exactly 16 digits.
  char text[17];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(stamp)));
  return text;
}

std::string ManifestText(const File* self, const std::vector<File>& entries, double highestStamp,
                         std::uint64_t version) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files highest-stamp=\"" +
                    StampText(highestStamp) + "\" version=\"" + std::to_string(version) + "\">\n";
  if (self != nullptr) {
    xml += "<self path=\"" + XmlAttribute(self->path) + "\" size=\"" + std::to_string(self->size) +
           "\" hash=\"" + HexFromBytes(self->hash) + "\"" + Sha256Attribute(*self) +
           LengthAttribute(*self) + "/>\n";
  }
  for (const File& entry : entries) {
    xml += entry.critical ? "<critical" : "<normal";
    xml += " path=\"" + XmlAttribute(entry.path) + "\" size=\"" + std::to_string(entry.size) +
           "\" hash=\"" + HexFromBytes(entry.hash) + "\" timestamp=\"" +
           StampText(entry.timestamp) + "\"";
    if (entry.once) xml += " once=\"once\"";
    xml += Sha256Attribute(entry) + LengthAttribute(entry) + "/>\n";
  }
  return xml + "</files>\n";
}

double HighestStampOf(std::string_view xml) {
  pugi::xml_document document;
  const std::string text = RootOf(document, xml).attribute("highest-stamp").as_string();
  // Checked beforehand because strtoull would accept a sign, leading blanks or "0x", and would
  // stop quietly at a bad character.
  if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return 0.0;
  }
  const double stamp = std::bit_cast<double>(std::strtoull(text.c_str(), nullptr, 16));
  return stamp == stamp ? stamp : 0.0;  // a NaN pattern is no stamp
}

std::uint64_t VersionOf(std::string_view xml) {
  pugi::xml_document document;
  const std::string text = RootOf(document, xml).attribute("version").as_string();
  // The largest 64-bit value, 18446744073709551615, has 20 digits. A larger number of 20 digits
  // passes here and is caught by errno below.
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const unsigned long long version = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 ? version : 0;
}

std::map<UnicodeString, std::array<std::uint8_t, 32>> Sha256sOf(std::string_view xml) {
  std::map<UnicodeString, std::array<std::uint8_t, 32>> digests;
  pugi::xml_document document;
  for (const pugi::xml_node entry : RootOf(document, xml).children()) {
    std::array<std::uint8_t, 32> digest{};
    if (BytesFromHex(entry.attribute("sha256").as_string(), digest)) {
      // The self entry is included too when it has a digest, as element names are not checked; for
      // a repeated path the last one wins.
      digests[Utf8ToUnicode(entry.attribute("path").as_string())] = digest;
    }
  }
  return digests;
}
