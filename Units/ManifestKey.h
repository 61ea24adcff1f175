#pragma once
// The operator's manifest key: an Ed25519 public key (its 32 raw bytes) that a launcher holds
// to check the signature of "files.xml" (ManifestSignature.h). The launcher carries it in its
// options resource (LauncherOptions.h) as a line "public-key=" followed by the key's 64
// hexadecimal digits, one line a key; two while the operator rotates keys. Its fingerprint is
// the SHA-256 of the 32 bytes in lower-case hexadecimal, which
//   openssl pkey -pubin -in key.pem -outform DER | tail -c 32 | sha256sum
// prints as well, so that an operator can tell which key a launcher holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using ManifestKey = std::array<std::uint8_t, 32>;

// The keys a launcher takes its manifests from.
struct ManifestKeys {
  std::vector<ManifestKey> keys;
  // True when the launcher holds any key line, also one that could not be read: such a
  // launcher never takes an unsigned manifest. False: no key, manifests are taken unsigned.
  bool required = false;
};

// The key from exactly 64 hexadecimal digits of either case; nothing for any other text.
std::optional<ManifestKey> ManifestKeyFromHex(std::string_view text);
// The 64 lower-case hexadecimal digits of the key.
std::string ManifestKeyHex(const ManifestKey& key);

// The key of a PEM "PUBLIC KEY" block (as `openssl pkey -pubout` writes it). Raises
// Exception for anything else (no PEM, a private key, a key of another algorithm), with a
// reason that follows the file's name ("holds a private key; ...").
ManifestKey ManifestKeyFromPem(std::string_view pem);

// The SHA-256 of the 32 key bytes, 64 lower-case hexadecimal digits.
std::string ManifestKeyFingerprint(const ManifestKey& key);
