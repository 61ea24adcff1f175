#pragma once
// The operator's signing key for files.xml: an Ed25519 private key in PEM (PKCS#8, as
// `openssl genpkey -algorithm ed25519` and `publish keygen` write it; one protected by a
// passphrase asks for it on the terminal). The signature is files.xml.sig beside files.xml
// (Units/ManifestSignature.h). The private key belongs on the operator's machine, never in the
// served tree: publish refuses a key that lies inside the tree it writes.

#include <string>
#include <string_view>

#include "Units/ManifestKey.h"
#include "Units/OpenSslPointers.h"

class TManifestSigner {
 public:
  // Reads the private key at `path`; raises std::runtime_error naming the file and the reason
  // when it cannot be read or is no Ed25519 private key.
  explicit TManifestSigner(const std::string& path);

  // The detached signature of `manifest`, 64 bytes.
  std::string Sign(std::string_view manifest) const;
  ManifestKey PublicKey() const;

 private:
  EvpKeyPtr FKey;
};

// Makes a new key pair: the private key at `privatePath`, created new with mode 0600, and its
// public half at `publicPath` (as `openssl pkey -pubout` writes it); an existing file is never
// replaced, and on failure neither file is left. Returns the public key. Raises
// std::runtime_error with the reason.
ManifestKey GenerateSigningKey(const std::string& privatePath, const std::string& publicPath);
