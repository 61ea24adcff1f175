#include "ManifestText.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

namespace {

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

std::string HexHash(const std::array<std::uint8_t, 16>& hash) {
  std::string out;
  char pair[3];
  for (std::uint8_t byte : hash) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

}  // namespace

std::string StampText(double stamp) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(stamp)));
  return text;
}

std::string ManifestText(const File* self, const std::vector<File>& entries, double highestStamp) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files highest-stamp=\"" +
                    StampText(highestStamp) + "\">\n";
  if (self != nullptr) {
    xml += "<self path=\"" + XmlAttribute(self->path) + "\" size=\"" + std::to_string(self->size) +
           "\" hash=\"" + HexHash(self->hash) + "\"/>\n";
  }
  for (const File& entry : entries) {
    xml += entry.critical ? "<critical" : "<normal";
    xml += " path=\"" + XmlAttribute(entry.path) + "\" size=\"" + std::to_string(entry.size) +
           "\" hash=\"" + HexHash(entry.hash) + "\" timestamp=\"" + StampText(entry.timestamp) +
           "\"";
    if (entry.once) xml += " once=\"once\"";
    xml += "/>\n";
  }
  return xml + "</files>\n";
}

double HighestStampOf(std::string_view xml) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size())) return 0.0;
  const std::string text = document.document_element().attribute("highest-stamp").as_string();
  if (text.size() != 16 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return 0.0;
  }
  const double stamp = std::bit_cast<double>(std::strtoull(text.c_str(), nullptr, 16));
  return stamp == stamp ? stamp : 0.0;  // a NaN pattern is no stamp
}
