#include "tests/support/ServerTree.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/CurlAndBzip2.h"

namespace {

std::string XmlAttribute(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

TServerTree::TServerTree() = default;

std::filesystem::path TServerTree::Place(std::string_view path) const {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::filesystem::path relative(slashed);
  if (slashed.empty() || relative.is_absolute()) {
    throw std::invalid_argument("tree path must be relative: " + slashed);
  }
  for (const auto& part : relative) {
    if (part == "..") throw std::invalid_argument("tree path leaves the tree: " + slashed);
  }
  return Root() / relative;
}

void TServerTree::WriteRaw(std::string_view path, std::string_view bytes) {
  const std::filesystem::path target = Place(path);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
}

std::string TServerTree::WriteStream(const TreeFile& file) {
  std::string compressed = Compress(file.content);
  WriteRaw(file.path + ".bz2", compressed);
  return compressed;
}

std::string TServerTree::EntryLine(const TreeFile& file, std::int64_t size) {
  if (size < 0) size = std::int64_t(Compress(file.content).size());
  std::string line = file.critical ? "<critical" : "<normal";
  line += " path=\"" + XmlAttribute(file.path) + "\"";
  line += " size=\"" + std::to_string(size) + "\"";
  line += " hash=\"" + Md5Hex(file.content) + "\"";
  line += " timestamp=\"" + StampText(file.timestamp) + "\"";
  if (file.once) line += " once=\"once\"";
  return line + "/>";
}

std::string TServerTree::SelfLine(const TreeFile& self, std::int64_t size) {
  if (size < 0) size = std::int64_t(Compress(self.content).size());
  return "<self path=\"" + XmlAttribute(self.path) + "\" size=\"" + std::to_string(size) +
         "\" hash=\"" + Md5Hex(self.content) + "\"/>";
}

void TServerTree::Publish(const std::vector<TreeFile>& files, const TreeFile* self) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n";
  if (self != nullptr) {
    xml += SelfLine(*self, std::int64_t(WriteStream(*self).size())) + "\n";
  }
  for (const auto& file : files) {
    xml += EntryLine(file, std::int64_t(WriteStream(file).size())) + "\n";
  }
  xml += "</files>\n";
  WriteManifest(xml);
}

std::string TServerTree::Compress(std::string_view bytes) {
  // bzip2's documented worst case: 1% larger plus 600 bytes.
  std::string out(bytes.size() + bytes.size() / 100 + 601, '\0');
  auto length = static_cast<unsigned>(out.size());
  const int status = BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(bytes.data()),
                                              static_cast<unsigned>(bytes.size()), 9, 0, 0);
  if (status != BZ_OK) throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  out.resize(length);
  return out;
}

TServerTree::TStreams TServerTree::SplitStreams(std::string_view body) {
  TStreams result;
  size_t offset = 0;
  while (offset < body.size()) {
    if (body.substr(offset, 3) != "BZh") break;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::runtime_error("bzip2 init");
    std::string content;
    char buffer[65536];
    stream.next_in = const_cast<char*>(body.data() + offset);
    stream.avail_in = static_cast<unsigned>(body.size() - offset);
    int status = BZ_OK;
    while (status == BZ_OK) {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      status = BZ2_bzDecompress(&stream);
      content.append(buffer, sizeof buffer - stream.avail_out);
      if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
        status = BZ_UNEXPECTED_EOF;
      }
    }
    const size_t consumed = body.size() - offset - stream.avail_in;
    BZ2_bzDecompressEnd(&stream);
    if (status != BZ_STREAM_END) {
      result.status = status;
      break;
    }
    result.contents.push_back(std::move(content));
    offset += consumed;
  }
  result.rest = std::string(body.substr(offset));
  return result;
}

namespace {

std::string DigestHex(std::string_view bytes, const EVP_MD* kind) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) {
    throw std::runtime_error("EVP_Digest failed");
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string TServerTree::Md5Hex(std::string_view bytes) { return DigestHex(bytes, EVP_md5()); }

std::string TServerTree::Sha256Hex(std::string_view bytes) {
  return DigestHex(bytes, EVP_sha256());
}

std::string TServerTree::StampText(double timestamp) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &timestamp, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}
