/*
 * Builds the resource bytes of an image pack in two separate steps: BuildPackContent lays out the
 * pictures followed by their index, and SealPack scrambles that buffer and appends the digest
 * needed to undo it.
 */
#include "ImagePackWriter.h"

#include <openssl/evp.h>

#include <limits>
#include <stdexcept>

namespace {

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> BuildPackContent(const std::vector<PackImage>& images) {
  std::vector<std::uint8_t> content;
  std::vector<std::uint32_t> offsets;
  for (const PackImage& image : images) {
    if (content.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("the pack's pictures exceed 4 GiB");
    }
    offsets.push_back(static_cast<std::uint32_t>(content.size()));
    content.insert(content.end(), image.png.begin(), image.png.end());
  }
  // An index record is 12 little-endian bytes: pictures of 100 and 50 bytes give offsets 0 and 100
  // and records at 150 and 162.
  for (std::size_t i = 0; i < images.size(); ++i) {
    AppendU32(content, static_cast<std::uint32_t>(images[i].number));
    AppendU32(content, images[i].reserved);
    AppendU32(content, offsets[i]);
  }
  return content;
}

std::vector<std::uint8_t> SealPack(std::vector<std::uint8_t> plain) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_Digest(plain.data(), plain.size(), digest, &length, EVP_sha1(), nullptr) != 1 ||
      length != 20) {
    throw std::runtime_error("SHA-1 failed");
  }
  // The digest has to be taken before this XOR, since it covers the plain bytes.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] ^= digest[i % 20];
  plain.insert(plain.end(), digest, digest + 20);
  return plain;
}
