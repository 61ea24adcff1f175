// Parsing a manifest of 100,000 entries, against pugixml parsing the same text alone (the
// peer: what the XML library costs before any entry is read): once with the entries in
// publish's order (it writes them sorted as the launcher orders paths) and once with the same
// entries in no order, which the launcher has to sort; and what a launcher that holds the
// operator's key does with the same manifest signed (every entry with its SHA-256, the
// signature checked, then the signed parse), against the plain parse. Every round times each
// of them once, one after the other, so that each side sees the same load; the medians of
// the rounds and their ratios are printed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Units/Manifest.h"
#include "Units/ManifestSignature.h"
#include "Units/OpenSslPointers.h"
#include "bench/BenchTiming.h"
#include "platform/SystemInfo.h"

namespace {

constexpr int Entries = 100000;

// A manifest's entries: folders of a few hundred files, mixed letter case, some non-ASCII
// names, CR LF line ends as a Windows server might send them; with `signedParts` also every
// entry's sha256, as publish writes them. Each with its path.
std::vector<std::pair<UnicodeString, std::string>> Lines(bool signedParts) {
  const std::string sha256 =
      signedParts ? " sha256=\"" + std::string(64, 'a') + "\"" : std::string();
  std::vector<std::pair<UnicodeString, std::string>> lines;
  char path[128];
  char line[320];
  for (int i = 0; i < Entries; ++i) {
    std::snprintf(path, sizeof path, "Data\\%s%03d\\File_%05d%s.pak", i % 2 ? "Models" : "textures",
                  i / 300, i, i % 7 == 0 ? "_\xc3\xa9t\xc3\xa9" : "");
    std::snprintf(line, sizeof line,
                  "<%s path=\"%s\" size=\"%d\" hash=\"%08x0123456789ABCDEF%08x\" "
                  "timestamp=\"41D9%012X\"%s%s/>\r\n",
                  i % 50 == 0 ? "critical" : "normal", path, 1000 + i * 37, i, ~i, i * 977,
                  i % 90 == 0 ? " once=\"once\"" : "", sha256.c_str());
    lines.emplace_back(Utf8ToUnicode(path), line);
  }
  return lines;
}

// The whole manifest of `lines`; `signedParts` adds the root's version and the self entry's
// sha256.
std::string Document(const std::vector<std::pair<UnicodeString, std::string>>& lines,
                     bool signedParts) {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files") +
                     (signedParts ? " version=\"1766238000\"" : "") + ">\r\n";
  const std::string sha256 =
      signedParts ? " sha256=\"" + std::string(64, 'a') + "\"" : std::string();
  text += "<self path=\"launcher\" size=\"123456\" hash=\"0123456789abcdef0123456789abcdef\"" +
          sha256 + "/>\r\n";
  for (const auto& line : lines) text += line.second;
  return text + "</files>\r\n";
}

// The entries as publish writes them: sorted as the launcher orders paths.
std::string InPublishOrder(bool signedParts) {
  auto lines = Lines(signedParts);
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return ComparePaths(a.first, b.first) < 0; });
  return Document(lines, signedParts);
}

// The entries in no order (alternating between two folders).
const std::string& Unordered() {
  static const std::string body = Document(Lines(false), false);
  return body;
}

const std::string& PublishOrder() {
  static const std::string body = InPublishOrder(false);
  return body;
}

// The signed manifest, its signature and the key that made it (a key of this run).
struct SignedManifest {
  std::string body = InPublishOrder(true);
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

constexpr int Rounds = 31;

// One parse of `body`; a parse that fails or loses entries ends the benchmark.
void ParseOnce(const std::string& body) {
  ManifestSet manifest;
  File self;
  if (!ParseManifest(body, manifest, self) || manifest.size() != Entries) {
    std::fprintf(stderr, "manifest_bench: the manifest did not parse\n");
    std::exit(1);
  }
}

void LoadOnce(const std::string& body) {
  pugi::xml_document document;
  if (!document.load_buffer(body.data(), body.size())) {
    std::fprintf(stderr, "manifest_bench: pugixml did not load the manifest\n");
    std::exit(1);
  }
}

void VerifyAndParseOnce(const SignedManifest& manifestWithSignature) {
  const std::vector<ManifestKey> keys = {manifestWithSignature.key};
  ManifestSet manifest;
  File self;
  std::uint64_t version = 0;
  if (CheckManifestSignature(manifestWithSignature.body, manifestWithSignature.signature, keys) !=
          SignatureCheck::Signed ||
      !ParseSignedManifest(manifestWithSignature.body, manifest, self, version) ||
      manifest.size() != Entries) {
    std::fprintf(stderr, "manifest_bench: the signed manifest did not verify and parse\n");
    std::exit(1);
  }
}

double Milliseconds(const std::function<void()>& run) { return 1000 * Seconds(run); }

}  // namespace

// Every round times each piece of work once, so the parse and its peer see the same load.
int main() {
  const std::string& publishOrder = PublishOrder();
  const std::string& noOrder = Unordered();
  const SignedManifest manifestWithSignature;
  std::vector<double> parsed, loaded, parsedNoOrder, loadedNoOrder, signedParsed;
  for (int round = 0; round < Rounds; ++round) {
    parsed.push_back(Milliseconds([&] { ParseOnce(publishOrder); }));
    loaded.push_back(Milliseconds([&] { LoadOnce(publishOrder); }));
    parsedNoOrder.push_back(Milliseconds([&] { ParseOnce(noOrder); }));
    loadedNoOrder.push_back(Milliseconds([&] { LoadOnce(noOrder); }));
    signedParsed.push_back(Milliseconds([&] { VerifyAndParseOnce(manifestWithSignature); }));
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("%d entries, medians of %d rounds; %u cores, load %.2f\n", Entries, Rounds,
              GetLogicalProcessorCount(), load[0]);
  std::printf("publish's order: parse %.2f ms, pugixml's load %.2f ms: %.2fx (target 3)\n",
              Median(parsed), Median(loaded), Median(parsed) / Median(loaded));
  std::printf("no order: parse %.2f ms, pugixml's load %.2f ms: %.2fx\n", Median(parsedNoOrder),
              Median(loadedNoOrder), Median(parsedNoOrder) / Median(loadedNoOrder));
  std::printf("signed, checked and parsed: %.2f ms, %.2fx the plain parse\n", Median(signedParsed),
              Median(signedParsed) / Median(parsed));
}
