/*
 * Runs openssl through ShellOutput, which returns output but no exit status, so failures are
 * recognised by results of the wrong length. The constructor prepares the key files that Sign
 * later uses.
 */
#include "tests/support/SigningKey.h"

#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace {

// Keeps spaces in a path from splitting the shell argument; the path itself must hold no single
// quote.
std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

// FDir is declared before the paths, so its folder exists when they are built.
TSigningKey::TSigningKey() : FPrivate(FDir / "key.pem"), FPublic(FDir / "key.pub.pem") {
  ShellOutput("openssl genpkey -algorithm ed25519 -out " + Quoted(FPrivate) +
              " && openssl pkey -in " + Quoted(FPrivate) + " -pubout -out " + Quoted(FPublic));
  const std::string raw =
      "openssl pkey -pubin -in " + Quoted(FPublic) + " -outform DER | tail -c 32";
  FPublicHex = ShellOutput(raw + " | od -An -v -tx1 | tr -d ' \\n'");
  FFingerprint = ShellOutput(raw + " | sha256sum").substr(0, 64);
  if (FPublicHex.size() != 64 || FFingerprint.size() != 64) {
    throw std::runtime_error("openssl could not make an Ed25519 key");
  }
}

std::string TSigningKey::Sign(const std::string& message) const {
  const std::filesystem::path in = FDir / "message";
  WriteText(in, message);
  const std::string signature =
      ShellOutput("openssl pkeyutl -sign -inkey " + Quoted(FPrivate) + " -rawin -in " + Quoted(in));
  if (signature.size() != 64) throw std::runtime_error("openssl could not sign");
  return signature;
}
