#pragma once
// An operator's Ed25519 key pair for tests, made and used by the openssl command-line tool,
// so that keys, fingerprints and signatures come from outside the launcher's code: the key by
// `openssl genpkey`, its public half by `openssl pkey -pubout`, the raw key and fingerprint
// from the DER form's last 32 bytes (`tail -c 32`, `sha256sum`), signatures by
// `openssl pkeyutl -sign -rawin`. The files live in a temporary folder of the key's own.

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

class TSigningKey {
 public:
  // Makes a new key pair; throws std::runtime_error when openssl fails.
  TSigningKey();

  const std::filesystem::path& PrivatePem() const { return FPrivate; }
  const std::filesystem::path& PublicPem() const { return FPublic; }
  // The 32 raw public key bytes as 64 lower-case hexadecimal digits.
  const std::string& PublicHex() const { return FPublicHex; }
  // sha256sum of the 32 raw public key bytes.
  const std::string& Fingerprint() const { return FFingerprint; }

  // The 64-byte detached signature of `message`.
  std::string Sign(const std::string& message) const;

 private:
  TTempDir FDir{"signing-key"};
  std::filesystem::path FPrivate;
  std::filesystem::path FPublic;
  std::string FPublicHex;
  std::string FFingerprint;
};
