// The operator's key as the launcher and the tools read it, and the signature check over
// manifest bytes, against keys and signatures made by the openssl tool.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "Units/ManifestKey.h"
#include "Units/ManifestSignature.h"
#include "tests/support/SigningKey.h"
#include "tests/support/TestSupport.h"
#include "vcl/Exception.h"

namespace {

// Goes through the PEM reader, so a key reaches the signature test by the same call that the
// refusal test below feeds with bad input.
ManifestKey KeyOf(const TSigningKey& key) { return ManifestKeyFromPem(ReadText(key.PublicPem())); }

TEST(ManifestKey, ReadsAPublicPemAndGivesTheToolsFingerprint) {
  const TSigningKey key;
  const ManifestKey raw = KeyOf(key);
  EXPECT_EQ(ManifestKeyHex(raw), key.PublicHex());
  EXPECT_EQ(ManifestKeyFingerprint(raw), key.Fingerprint());

  // A key in capitals must give the same raw bytes. The cast to unsigned char is needed because
  // toupper is undefined for a negative char.
  std::string upper = key.PublicHex();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ManifestKeyFromHex(upper), raw);
  // One digit too few, one too many, the right length with a digit that is not hexadecimal, and
  // nothing at all: each must come back empty instead of as a shortened or padded key.
  for (const std::string& text : {key.PublicHex().substr(1), key.PublicHex() + "0",
                                  "g" + key.PublicHex().substr(1), std::string()}) {
    EXPECT_FALSE(ManifestKeyFromHex(text)) << text;
  }
}

TEST(ManifestKey, RefusesWhatIsNoEd25519PublicKey) {
  const TSigningKey key;
  TTempDir dir("other-keys");
  // An X25519 public key is 32 bytes long like an Ed25519 one, so its length cannot tell them
  // apart; the reader has to look at the algorithm named in the PEM.
  ShellOutput("openssl genpkey -algorithm x25519 2>/dev/null | openssl pkey -pubout -out '" +
              (dir / "x25519.pem").string() + "'");
  struct Case {
    const char* what;
    std::string pem;
    const char16_t* reason;
  };
  const Case cases[] = {
      {"the private key", ReadText(key.PrivatePem()),
       u"holds a private key; give its public half (publish keygen writes it)"},
      {"a key of another algorithm", ReadText(dir / "x25519.pem"),
       u"holds a public key of another kind than Ed25519"},
      {"no PEM", "public-key=" + key.PublicHex() + "\n", u"holds no PEM public key"},
      {"a damaged PEM", "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n",
       u"holds no PEM public key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ManifestKeyFromPem(c.pem);
      // Reached only when the call above returns, so a key that is wrongly accepted fails the row
      // instead of passing unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), c.reason);
    }
  }
}

TEST(ManifestSignature, VerifiesOnlyTheSignedBytesUnderAHeldKey) {
  const TSigningKey key;
  const TSigningKey other;
  const std::string manifest = "<files version=\"3\">\n<normal path=\"a\"/>\n</files>\n";
  const std::string good = key.Sign(manifest);
  const std::vector<ManifestKey> held = {KeyOf(key)};
  // Flipping a bit keeps the signature's length, so the answer has to come from the verification
  // and be NotSigned, not NotASignature.
  std::string flipped = good;
  flipped[10] = static_cast<char>(flipped[10] ^ 0x01);

  struct Case {
    const char* what;
    std::string manifest;
    std::string signatures;
    std::vector<ManifestKey> keys;
    SignatureCheck result;
  };
  // NotASignature is for bytes of the wrong shape: none, 63, 65, or five signatures of 64.
  // Whatever has a possible length but verifies under no held key is NotSigned, and that includes
  // a good signature when no key is held. With several keys or signatures one matching pair is
  // enough. The changed manifest byte is the "s" of "<files", so the text keeps its length.
  const std::vector<Case> cases = {
      {"its signature", manifest, good, held, SignatureCheck::Signed},
      {"the second of two held keys",
       manifest,
       good,
       {KeyOf(other), KeyOf(key)},
       SignatureCheck::Signed},
      {"the second of two signatures (a rotation)", manifest, other.Sign(manifest) + good, held,
       SignatureCheck::Signed},
      {"one byte of the manifest changed", manifest.substr(0, 5) + "X" + manifest.substr(6), good,
       held, SignatureCheck::NotSigned},
      {"a line added", manifest + "\n", good, held, SignatureCheck::NotSigned},
      {"a signature of other bytes", manifest, key.Sign(manifest + " "), held,
       SignatureCheck::NotSigned},
      {"another key's signature", manifest, other.Sign(manifest), held, SignatureCheck::NotSigned},
      {"one bit of the signature changed", manifest, flipped, held, SignatureCheck::NotSigned},
      {"no key held", manifest, good, {}, SignatureCheck::NotSigned},
      {"nothing", manifest, "", held, SignatureCheck::NotASignature},
      {"a signature cut short", manifest, good.substr(0, 63), held, SignatureCheck::NotASignature},
      {"a byte more", manifest, good + "\n", held, SignatureCheck::NotASignature},
      {"five signatures", manifest, good + good + good + good + good, held,
       SignatureCheck::NotASignature},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckManifestSignature(c.manifest, c.signatures, c.keys), c.result) << c.what;
  }
}

}  // namespace
