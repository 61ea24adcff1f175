#include "Pngpack.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/Process.h"
#include "platform/Resources.h"
#include "vcl/Exception.h"

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The SHA-1 hasher, alive for one load.
class Sha1 {
 public:
  Sha1() : FContext(EVP_MD_CTX_new()) {}
  ~Sha1() { EVP_MD_CTX_free(FContext); }
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  bool Digest(const std::uint8_t* data, std::size_t size, std::uint8_t (&digest)[20]) {
    unsigned length = 0;
    return FContext != nullptr && EVP_DigestInit_ex(FContext, EVP_sha1(), nullptr) == 1 &&
           EVP_DigestUpdate(FContext, data, size) == 1 &&
           EVP_DigestFinal_ex(FContext, digest, &length) == 1 && length == 20;
  }

 private:
  EVP_MD_CTX* FContext;
};

}  // namespace

TPngPack::TPngPack(std::optional<ResourceName> identifier)
    : FContent(std::make_unique<TMemoryStream>()) {
  LoadFromResource(std::move(identifier));
}

TPngPack::~TPngPack() = default;

void TPngPack::Clear() {
  FContent->Clear();
  FIndex.clear();
}

void TPngPack::LoadFromResource(std::optional<ResourceName> identifier) {
  if (!identifier) return;
  Clear();
  const HMODULE module = MainInstance();
  const HRSRC found = FindResource(module, *identifier, RT_RCDATA);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) ExitProcess(1);
  const std::span<const std::uint8_t> resource(static_cast<const std::uint8_t*>(bytes),
                                               SizeofResource(module, found));
  const bool good = LoadFromBytes(resource);
  FreeResource(loaded);
  if (!good) ExitProcess(1);
}

bool TPngPack::LoadFromBytes(std::span<const std::uint8_t> resource) {
  Sha1 hasher;
  Clear();
  if (resource.size() < TrailerSize) return false;
  const std::size_t n = resource.size() - TrailerSize;
  const std::uint8_t* trailer = resource.data() + n;

  FContent->SetSize(static_cast<std::int64_t>(n));
  std::uint8_t* content = FContent->Memory();
  if (n > 0) std::memcpy(content, resource.data(), n);
  for (std::size_t i = 0; i < n; ++i) content[i] ^= trailer[i % TrailerSize];

  std::uint8_t digest[20];
  FContent->SetPosition(0);
  if (!hasher.Digest(content, n, digest) || std::memcmp(digest, trailer, TrailerSize) != 0) {
    Clear();
    return false;
  }

  // The backward walk: each step moves 12 bytes towards the start and stops before it.
  if (n < EntrySize) {
    Clear();
    return false;
  }
  std::size_t at = n - EntrySize;
  for (;;) {
    const std::uint8_t* record = content + at;
    TEntry entry;
    entry.Number = static_cast<std::int32_t>(ReadU32(record));
    entry.Reserved = ReadU32(record + 4);
    entry.Offset = ReadU32(record + 8);
    FIndex.push_back(entry);
    if (entry.Offset == 0) break;
    if (at < EntrySize) {  // no record with Offset 0
      Clear();
      return false;
    }
    at -= EntrySize;
  }
  // `at` is where the index starts; every image must start before it.
  const bool offsetsInside =
      std::all_of(FIndex.begin(), FIndex.end(), [at](const TEntry& e) { return e.Offset < at; });
  if (!offsetsInside) {
    Clear();
    return false;
  }
  FContent->SetPosition(static_cast<std::int64_t>(at));
  return true;
}

void TPngPack::GetImage(std::int32_t number, TPngImage& image) {
  const auto found = std::find_if(FIndex.begin(), FIndex.end(),
                                  [number](const TEntry& e) { return e.Number == number; });
  if (found == FIndex.end()) throw Exception(u"No such image!");
  FContent->SetPosition(found->Offset);
  image.LoadFromStream(*FContent);
}
