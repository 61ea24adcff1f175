/*
 * Converts Ed25519 public keys between raw bytes, hexadecimal text and PEM, and derives the
 * fingerprint of a key. Malformed hexadecimal yields nothing, whereas an unusable PEM or a failed
 * digest throws.
 */
#include "ManifestKey.h"

#include <openssl/pem.h>

#include "Units/OpenSslPointers.h"
#include "Units/file_utils.h"
#include "vcl/Exception.h"

std::optional<ManifestKey> ManifestKeyFromHex(std::string_view text) {
  ManifestKey key{};
  if (!BytesFromHex(text, key)) return std::nullopt;
  return key;
}

std::string ManifestKeyHex(const ManifestKey& key) { return HexFromBytes(key); }

ManifestKey ManifestKeyFromPem(std::string_view pem) {
  // Looked for before any parsing, so that a private key gets its own message; the text also ends
  // the header of an encrypted private key.
  if (pem.find("PRIVATE KEY-----") != std::string_view::npos) {
    throw Exception(u"holds a private key; give its public half (publish keygen writes it)");
  }
  const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw Exception(u"cannot be read");
  const EvpKeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) throw Exception(u"holds no PEM public key");
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    throw Exception(u"holds a public key of another kind than Ed25519");
  }
  ManifestKey raw{};
  // Goes in as the room in the buffer and comes back as the bytes written, hence the second
  // comparison below.
  std::size_t length = raw.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
    throw Exception(u"holds an Ed25519 key that cannot be read");
  }
  return raw;
}

std::string ManifestKeyFingerprint(const ManifestKey& key) {
  std::array<std::uint8_t, 32> digest{};
  unsigned length = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw Exception(u"SHA-256 is not available");
  }
  return HexFromBytes(digest);
}
