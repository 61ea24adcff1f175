#include "Pngpack.h"

#include <openssl/evp.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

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

// A read-only stream over bytes that outlive it.
class TByteReader : public TStream {
 public:
  explicit TByteReader(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    const auto left = static_cast<std::int64_t>(FBytes.size()) - FPosition;
    const std::int64_t taken = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(left, 0));
    if (taken > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(taken));
    FPosition += taken;
    return taken;
  }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent
                                  ? FPosition
                                  : static_cast<std::int64_t>(FBytes.size());
    FPosition = std::max<std::int64_t>(0, base + offset);
    return FPosition;
  }
  void SetSize(std::int64_t) override {}

 private:
  std::span<const std::uint8_t> FBytes;
  std::int64_t FPosition = 0;
};

TPngImage DecodeAt(const std::vector<std::uint8_t>& content, std::uint32_t offset) {
  TByteReader reader(content);
  reader.SetPosition(offset);
  TPngImage image;
  image.LoadFromStream(reader);
  return image;
}

// The pixel bytes of the PNG at `offset` as its header gives its size (four per pixel, the
// most a decoded picture keeps); 0 when the header is not there.
std::size_t DecodedSize(const std::vector<std::uint8_t>& content, std::uint32_t offset) {
  constexpr std::size_t Fields = 16;  // the signature, IHDR's length and type, then its fields
  if (content.size() < Fields + 8 || offset > content.size() - Fields - 8) return 0;
  const auto big = [&](std::size_t at) {
    const std::uint8_t* p = content.data() + at;
    return (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  };
  return big(offset + Fields) * big(offset + Fields + 4) * 4;
}

}  // namespace

// One resource's checked pack and the decodes of its images, by their offset. Entries stay
// to the end of the process.
struct TPngPack::TChecked {
  std::vector<std::uint8_t> content;
  std::vector<TEntry> index;
  std::int64_t indexStart = 0;
  // Deferred: each runs on the first thread that waits for it (the one that decodes ahead, or
  // one that needs the picture first).
  std::map<std::uint32_t, std::shared_future<TPngImage>> decoded;
  std::vector<std::shared_future<void>> aheads;  // the threads that decode ahead
};

struct TPngPack::TRegistry {
  std::mutex lock;
  std::size_t decodedBytes = 0;  // as the pictures' headers give their sizes
  // By the resource's address; a check that found the pack broken gives nullptr.
  std::map<const void*, std::shared_future<std::shared_ptr<TChecked>>> byResource;
};

TPngPack::TRegistry& TPngPack::Registry() {
  static TRegistry registry;
  return registry;
}

void TPngPack::WaitAhead() {
  TRegistry& packs = Registry();
  std::vector<std::shared_future<std::shared_ptr<TChecked>>> checks;
  {
    std::lock_guard guard(packs.lock);
    for (const auto& [resource, check] : packs.byResource) checks.push_back(check);
  }
  for (const auto& check : checks) {
    // A deferred check nobody asked for yet has no thread: it is not run here.
    if (check.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) continue;
    check.wait();
    std::shared_ptr<TChecked> checked;
    try {
      checked = check.get();
    } catch (...) {
      continue;  // the check's failure is LoadFromResource's to raise
    }
    if (checked == nullptr) continue;
    std::vector<std::shared_future<void>> aheads;
    {
      std::lock_guard guard(packs.lock);
      aheads = checked->aheads;
    }
    for (const auto& ahead : aheads) ahead.wait();
  }
}

TPngPack::TPngPack(std::optional<ResourceName> identifier)
    : FContent(std::make_unique<TMemoryStream>()) {
  LoadFromResource(std::move(identifier));
}

TPngPack::~TPngPack() = default;

void TPngPack::Clear() {
  FContent->Clear();
  FContentPending = false;
  FIndex.clear();
  FChecked.reset();
}

TMemoryStream& TPngPack::Content() const {
  if (FContentPending) {
    FContentPending = false;
    CopyContent(*FChecked);
  }
  return *FContent;
}

namespace {

// RCDATA `identifier` of the program's own module; an empty span when it is not there.
std::span<const std::uint8_t> OwnResource(const ResourceName& identifier) {
  const HMODULE module = MainInstance();
  const HRSRC found = FindResource(module, identifier, RT_RCDATA);
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  const std::span<const std::uint8_t> resource(static_cast<const std::uint8_t*>(bytes),
                                               SizeofResource(module, found));
  FreeResource(loaded);
  return resource;
}

}  // namespace

std::shared_future<std::shared_ptr<TPngPack::TChecked>> TPngPack::SharedCheck(
    std::span<const std::uint8_t> resource, std::launch launch,
    std::vector<std::int32_t> decodeNext) {
  TRegistry& packs = Registry();
  std::lock_guard guard(packs.lock);
  const auto known = packs.byResource.find(resource.data());
  if (known != packs.byResource.end()) return known->second;
  const bool ownThread = launch == std::launch::async;
  // The resource is the module's, which lives to the end of the process.
  std::shared_future<std::shared_ptr<TChecked>> check =
      std::async(launch, [resource, ownThread, numbers = std::move(decodeNext)] {
        if (ownThread) pthread_setname_np(pthread_self(), "pack check");
        // The pictures decode while the seal is checked: the first one asked for (the first
        // one needed, and the largest) on this thread at once, the others in their order on
        // a thread beside it, so that they are ready when the first one has been used, and
        // the seal on a third. A pack whose seal is broken is refused with all it decoded.
        std::shared_ptr<TChecked> checked = ReadContent(resource);
        if (checked == nullptr) return checked;
        const std::span<const std::int32_t> wanted(numbers);
        bool sealed = false;
        if (wanted.empty()) {
          sealed = SealHolds(resource, *checked);
        } else {
          if (wanted.size() > 1) StartDecodes(*checked, wanted.subspan(1));
          std::future<bool> seal = std::async(std::launch::async, [resource, &checked] {
            pthread_setname_np(pthread_self(), "pack seal");
            return SealHolds(resource, *checked);
          });
          DecodeInOrder(*checked, wanted.first(1));
          sealed = seal.get();
        }
        if (!sealed) {
          for (const auto& ahead : checked->aheads) ahead.wait();
          return std::shared_ptr<TChecked>();
        }
        return checked;
      }).share();
  packs.byResource.emplace(resource.data(), check);
  return check;
}

void TPngPack::LoadFromResource(std::optional<ResourceName> identifier) {
  if (!identifier) return;
  Clear();
  const std::span<const std::uint8_t> resource = OwnResource(*identifier);
  if (resource.data() == nullptr) ExitProcess(1);
  // Deferred: a check that nobody started runs here.
  std::shared_ptr<TChecked> checked = SharedCheck(resource, std::launch::deferred, {}).get();
  if (checked == nullptr) ExitProcess(1);
  // The content is copied out of the check only when someone reads it (Content): the images
  // come from the decodes kept for the resource.
  FIndex = checked->index;
  FChecked = std::move(checked);
  FContentPending = true;
}

void TPngPack::LoadAhead(const ResourceName& identifier, std::span<const std::int32_t> numbers) {
  const std::span<const std::uint8_t> resource = OwnResource(identifier);
  if (resource.data() == nullptr) return;  // LoadFromResource reports it
  SharedCheck(resource, std::launch::async, {numbers.begin(), numbers.end()});
}

bool TPngPack::LoadFromBytes(std::span<const std::uint8_t> resource) {
  Clear();
  const std::shared_ptr<TChecked> checked = CheckBytes(resource);
  if (checked == nullptr) return false;
  FIndex = checked->index;
  CopyContent(*checked);
  return true;
}

void TPngPack::CopyContent(const TChecked& checked) const {
  FContent->SetSize(static_cast<std::int64_t>(checked.content.size()));
  if (!checked.content.empty()) {
    std::memcpy(FContent->Memory(), checked.content.data(), checked.content.size());
  }
  FContent->SetPosition(checked.indexStart);
}

std::shared_ptr<TPngPack::TChecked> TPngPack::CheckBytes(std::span<const std::uint8_t> resource) {
  std::shared_ptr<TChecked> checked = ReadContent(resource);
  if (checked == nullptr || !SealHolds(resource, *checked)) return nullptr;
  return checked;
}

bool TPngPack::SealHolds(std::span<const std::uint8_t> resource, const TChecked& checked) {
  Sha1 hasher;
  std::uint8_t digest[20];
  return hasher.Digest(checked.content.data(), checked.content.size(), digest) &&
         std::memcmp(digest, resource.data() + checked.content.size(), TrailerSize) == 0;
}

std::shared_ptr<TPngPack::TChecked> TPngPack::ReadContent(std::span<const std::uint8_t> resource) {
  if (resource.size() < TrailerSize) return nullptr;
  const std::size_t n = resource.size() - TrailerSize;
  const std::uint8_t* trailer = resource.data() + n;

  auto checked = std::make_shared<TChecked>();
  checked->content.assign(resource.begin(), resource.begin() + static_cast<std::ptrdiff_t>(n));
  std::uint8_t* content = checked->content.data();
  // Plain byte i is stored XOR trailer byte (i mod 20): whole 20-byte runs, then the rest.
  std::size_t i = 0;
  for (; i + TrailerSize <= n; i += TrailerSize) {
    for (std::size_t k = 0; k < TrailerSize; ++k) content[i + k] ^= trailer[k];
  }
  for (std::size_t k = 0; i < n; ++i, ++k) content[i] ^= trailer[k];

  // The backward walk: each step moves 12 bytes towards the start and stops before it.
  if (n < EntrySize) return nullptr;
  std::size_t at = n - EntrySize;
  for (;;) {
    const std::uint8_t* record = content + at;
    TEntry entry;
    entry.Number = static_cast<std::int32_t>(ReadU32(record));
    entry.Reserved = ReadU32(record + 4);
    entry.Offset = ReadU32(record + 8);
    checked->index.push_back(entry);
    if (entry.Offset == 0) break;
    if (at < EntrySize) return nullptr;  // no record with Offset 0
    at -= EntrySize;
  }
  // `at` is where the index starts; every image must start before it.
  const bool offsetsInside = std::all_of(checked->index.begin(), checked->index.end(),
                                         [at](const TEntry& e) { return e.Offset < at; });
  if (!offsetsInside) return nullptr;
  checked->indexStart = static_cast<std::int64_t>(at);
  return checked;
}

std::shared_future<TPngImage> TPngPack::SharedDecode(TChecked& checked, std::uint32_t offset) {
  TRegistry& packs = Registry();
  std::lock_guard guard(packs.lock);
  const auto known = checked.decoded.find(offset);
  if (known != checked.decoded.end()) return known->second;
  const std::size_t bytes = DecodedSize(checked.content, offset);
  if (bytes == 0 || packs.decodedBytes + bytes > DecodedLimit) return {};
  packs.decodedBytes += bytes;
  // The content stays with its entry of the registry, which is never removed.
  const std::vector<std::uint8_t>* content = &checked.content;
  std::shared_future<TPngImage> decode = std::async(std::launch::deferred, [content, offset] {
                                           return DecodeAt(*content, offset);
                                         }).share();
  checked.decoded.emplace(offset, decode);
  return decode;
}

void TPngPack::DecodeInOrder(TChecked& checked, std::span<const std::int32_t> numbers) {
  std::vector<std::shared_future<TPngImage>> decodes;
  for (const std::int32_t number : numbers) {
    const auto found = std::find_if(checked.index.begin(), checked.index.end(),
                                    [number](const TEntry& e) { return e.Number == number; });
    if (found == checked.index.end()) continue;
    if (auto decode = SharedDecode(checked, found->Offset); decode.valid()) {
      decodes.push_back(std::move(decode));
    }
  }
  // A picture that does not decode keeps its error for GetImage to raise.
  for (const auto& decode : decodes) decode.wait();
}

void TPngPack::StartDecodes(TChecked& checked, std::span<const std::int32_t> numbers) {
  std::vector<std::int32_t> wanted(numbers.begin(), numbers.end());
  TChecked* target = &checked;  // with the registry's entry, which is never removed
  std::shared_future<void> ahead = std::async(std::launch::async, [target, wanted] {
                                     pthread_setname_np(pthread_self(), "pack decode");
                                     DecodeInOrder(*target, wanted);
                                   }).share();
  std::lock_guard guard(Registry().lock);
  checked.aheads.push_back(std::move(ahead));
}

void TPngPack::GetImage(std::int32_t number, TPngImage& image) {
  const auto found = std::find_if(FIndex.begin(), FIndex.end(),
                                  [number](const TEntry& e) { return e.Number == number; });
  if (found == FIndex.end()) throw Exception(u"No such image!");
  if (FChecked != nullptr) {
    // Deferred: a decode nobody started runs here, on the first thread that asks for it.
    const std::shared_future<TPngImage> decode = SharedDecode(*FChecked, found->Offset);
    if (decode.valid()) {
      image = decode.get();
      return;
    }
  }
  Content().SetPosition(found->Offset);
  image.LoadFromStream(*FContent);
}

const TPngImage& TPngPack::Image(std::int32_t number, TPngImage& scratch) {
  if (FChecked != nullptr) {
    const auto found = std::find_if(FIndex.begin(), FIndex.end(),
                                    [number](const TEntry& e) { return e.Number == number; });
    if (found != FIndex.end()) {
      const std::shared_future<TPngImage> decode = SharedDecode(*FChecked, found->Offset);
      // The decodes of a resource's pack are kept to the end of the process.
      if (decode.valid()) return decode.get();
    }
  }
  GetImage(number, scratch);
  return scratch;
}

void TPngPack::DecodeAhead(std::span<const std::int32_t> numbers) {
  if (FChecked != nullptr) StartDecodes(*FChecked, numbers);
}
