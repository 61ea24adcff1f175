/*
 * Checks the bytes of a manifest against a run of Ed25519 signatures and a list of keys, and shows
 * the box for an untrusted answer. The two are independent: the check only returns its result, and
 * showing the box is left to the caller.
 */
#include "ManifestSignature.h"

#include "Units/OpenSslPointers.h"
#include "platform/MessageBox.h"

namespace {

// Ed25519 signs the message itself, so the check takes the whole manifest in one call.
bool Verifies(std::string_view manifest, const unsigned char* signature, const ManifestKey& key) {
  const EvpKeyPtr publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  const DigestContextPtr context(EVP_MD_CTX_new());
  if (!publicKey || !context) return false;
  // The digest argument stays null because Ed25519 does its own hashing; naming a digest makes the
  // call fail.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature, SignatureLength,
                          reinterpret_cast<const unsigned char*>(manifest.data()),
                          manifest.size()) == 1;
}

}  // namespace

SignatureCheck CheckManifestSignature(std::string_view manifest, std::string_view signatures,
                                      std::span<const ManifestKey> keys) {
  // 128 bytes pass as two signatures, while 100 bytes or 320 (five signatures) are refused before
  // any key is tried.
  if (signatures.empty() || signatures.size() % SignatureLength != 0 ||
      signatures.size() / SignatureLength > MaxSignatures) {
    return SignatureCheck::NotASignature;
  }
  for (std::size_t at = 0; at < signatures.size(); at += SignatureLength) {
    const auto* signature = reinterpret_cast<const unsigned char*>(signatures.data() + at);
    for (const ManifestKey& key : keys) {
      if (Verifies(manifest, signature, key)) return SignatureCheck::Signed;
    }
  }
  return SignatureCheck::NotSigned;
}

void ShowUntrustedAnswer(const UnicodeString& reason) {
  MessageBox(nullptr,
             u"The update server's answer could not be trusted, so nothing was updated.\n" + reason,
             u"Untrusted update", MB_ICONERROR);
}
