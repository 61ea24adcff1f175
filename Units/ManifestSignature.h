#pragma once
// The signature of the manifest: "files.xml.sig" beside "files.xml" on the update server, one
// or more detached Ed25519 signatures of 64 bytes each over the exact bytes of "files.xml",
// one after the other (`openssl pkeyutl -sign -rawin` writes one). It holds more than one
// while the operator rotates keys: one by the old key and one by the new, so that launchers
// holding either take the manifest. A manifest is signed when any of its signatures verifies
// under any key the launcher holds.

#include <cstddef>
#include <span>
#include <string_view>

#include "Units/ManifestKey.h"
#include "vcl/UnicodeString.h"

inline constexpr char SignatureFileName[] = "files.xml.sig";
constexpr std::size_t SignatureLength = 64;
constexpr std::size_t MaxSignatures = 4;

enum class SignatureCheck {
  Signed,         // a signature verifies under one of the keys
  NotASignature,  // no whole number of signatures, none, or more than MaxSignatures
  NotSigned,      // signatures, but none by these keys over these bytes
};

SignatureCheck CheckManifestSignature(std::string_view manifest, std::string_view signatures,
                                      std::span<const ManifestKey> keys);

// The box of an answer of the update server that could not be trusted, caption "Untrusted
// update": it says so, says that nothing was updated, and gives `reason` on a line of its own.
void ShowUntrustedAnswer(const UnicodeString& reason);
