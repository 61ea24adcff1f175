// Parsing a manifest of 100,000 entries, against pugixml parsing the same text alone (the
// peer: what the XML library costs before any entry is read); and what a launcher that holds
// the operator's key does with the same manifest signed (every entry with its SHA-256, the
// signature checked, then the signed parse), against the plain parse.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "Units/Manifest.h"
#include "Units/ManifestSignature.h"
#include "Units/OpenSslPointers.h"

namespace {

constexpr int Entries = 100000;

// A manifest as publish writes it: folders of a few hundred files, mixed letter case, some
// non-ASCII names, CR LF line ends as a Windows server might send them; with `signedParts`
// also the root's version and every entry's sha256, as publish writes them.
std::string MakeBody(bool signedParts) {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files") +
                     (signedParts ? " version=\"1766238000\"" : "") + ">\r\n";
  const std::string sha256 =
      signedParts ? " sha256=\"" + std::string(64, 'a') + "\"" : std::string();
  text += "<self path=\"launcher\" size=\"123456\" hash=\"0123456789abcdef0123456789abcdef\"" +
          sha256 + "/>\r\n";
  char line[320];
  for (int i = 0; i < Entries; ++i) {
    std::snprintf(line, sizeof line,
                  "<%s path=\"Data\\%s%03d\\File_%05d%s.pak\" size=\"%d\" "
                  "hash=\"%08x0123456789ABCDEF%08x\" timestamp=\"41D9%012X\"%s%s/>\r\n",
                  i % 50 == 0 ? "critical" : "normal", i % 2 ? "Models" : "textures", i / 300, i,
                  i % 7 == 0 ? "_\xc3\xa9t\xc3\xa9" : "", 1000 + i * 37, i, ~i, i * 977,
                  i % 90 == 0 ? " once=\"once\"" : "", sha256.c_str());
    text += line;
  }
  return text + "</files>\r\n";
}

const std::string& Body() {
  static const std::string body = MakeBody(false);
  return body;
}

// The signed manifest, its signature and the key that made it (a key of this run).
struct SignedManifest {
  std::string body = MakeBody(true);
  std::string signature;
  ManifestKey key{};
  SignedManifest() {
    const EvpKeyPtr pair(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    const DigestContextPtr context(EVP_MD_CTX_new());
    signature.resize(SignatureLength);
    std::size_t length = signature.size();
    std::size_t keyLength = key.size();
    if (!pair || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pair.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1 ||
        EVP_PKEY_get_raw_public_key(pair.get(), key.data(), &keyLength) != 1) {
      signature.clear();
    }
  }
};

void SetPerEntry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(
      Entries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ParseManifest100k(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    ManifestSet manifest;
    File self;
    if (!ParseManifest(body, manifest, self) || manifest.size() != Entries) {
      state.SkipWithError("the manifest did not parse");
      break;
    }
    benchmark::DoNotOptimize(manifest);
  }
  SetPerEntry(state);
}
BENCHMARK(ParseManifest100k)->Unit(benchmark::kMillisecond);

void PugixmlOnly100k(benchmark::State& state) {
  const std::string& body = Body();
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(body.data(), body.size()));
  }
  SetPerEntry(state);
}
BENCHMARK(PugixmlOnly100k)->Unit(benchmark::kMillisecond);

void VerifyAndParseSigned100k(benchmark::State& state) {
  static const SignedManifest manifestWithSignature;
  const std::vector<ManifestKey> keys = {manifestWithSignature.key};
  for (auto _ : state) {
    ManifestSet manifest;
    File self;
    std::uint64_t version = 0;
    if (CheckManifestSignature(manifestWithSignature.body, manifestWithSignature.signature, keys) !=
            SignatureCheck::Signed ||
        !ParseSignedManifest(manifestWithSignature.body, manifest, self, version) ||
        manifest.size() != Entries) {
      state.SkipWithError("the signed manifest did not verify and parse");
      break;
    }
    benchmark::DoNotOptimize(manifest);
  }
  SetPerEntry(state);
}
BENCHMARK(VerifyAndParseSigned100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
