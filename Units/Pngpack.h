#pragma once
// The image pack: the skin's pictures, stored in the program's resources as RCDATA 1.
//
// Resource of S bytes: N = S - 20 scrambled content bytes, then a 20-byte trailer that is the
// SHA-1 digest of the plain content. Plain byte i is stored byte i XOR trailer byte
// (i mod 20), so the trailer is both seal and key. The plain content is a row of complete
// PNG streams (the first at offset 0) followed by k 12-byte index records (TEntry) that end
// exactly at the end of the content; the record with Offset 0 is the first of them. The
// index has no count: the reader walks back from the end to the record with Offset 0.
//
// The program's resources never change while it runs, so what LoadFromResource has checked
// is kept for the process, by resource: a pack loaded again from the same resource (the
// window loads its pack three times while it starts) takes the checked content at once, and
// an image decoded before is copied instead of decoded again (up to DecodedLimit bytes of
// pictures in all). DecodeAhead decodes images the caller will ask for soon on threads of
// their own; GetImage of one of them waits for its thread. LoadFromBytes checks its bytes
// every time and keeps nothing.
//
// A pack that fails any check (missing, shorter than its trailer, seal broken, index
// malformed: content shorter than a record, no record with Offset 0, an Offset that does not
// point before the index) is a fault of the program's own data: LoadFromResource ends the
// process with exit code 1. The walk never reads before the content and ends after at most
// N / 12 records.

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/ResourceContainer.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TPngImage.h"

// One index record, three 32-bit little-endian integers.
struct TEntry {
  std::int32_t Number = 0;     // the image's key; -1 is an ordinary value
  std::uint32_t Reserved = 0;  // written by the producer, never interpreted
  std::uint32_t Offset = 0;    // where the image's PNG starts in the plain content
};

class TPngPack {
 public:
  static constexpr std::size_t TrailerSize = 20;
  static constexpr std::size_t EntrySize = 12;

  // Loads the RCDATA resource `identifier` when one is given; without, the pack stays empty.
  explicit TPngPack(std::optional<ResourceName> identifier = std::nullopt);
  ~TPngPack();

  // Drops any earlier pack, then loads RCDATA `identifier` of the program's own module.
  // Ends the process with exit code 1 when the resource is missing or broken.
  void LoadFromResource(std::optional<ResourceName> identifier);
  // The same checks on a resource's bytes, for tools: false (and an empty pack) when the
  // pack is broken.
  bool LoadFromBytes(std::span<const std::uint8_t> resource);

  // Decodes image `number` into `image`. The first index entry with that number wins, so of
  // a number stored twice the record nearer the end of the pack is used. Raises
  // "No such image!" when the index lacks it (the image is left as it was); a PNG that does
  // not decode raises the PNG class's error.
  void GetImage(std::int32_t number, TPngImage& image);
  // Image `number` as GetImage gives it, without a copy where the pack keeps it decoded (a
  // pack of the program's resources): the picture kept, valid to the end of the process;
  // otherwise decoded into `scratch`, which is returned. Raises as GetImage does.
  const TPngImage& Image(std::int32_t number, TPngImage& scratch);
  // Starts decoding the images `numbers` (those the index has, not decoded yet) on threads of
  // their own, for a pack loaded from a resource; does nothing for one loaded from bytes.
  void DecodeAhead(std::span<const std::int32_t> numbers);
  // Starts checking RCDATA `identifier` of the program's own module on a thread of its own,
  // and decoding its images `numbers` once the index is read, while the seal is checked (the
  // first of them on that thread, the others in their order on another), for a
  // LoadFromResource to come, which then waits for the first of them too; a missing or broken
  // resource is left to it to report (a broken seal discards what was decoded).
  static void LoadAhead(const ResourceName& identifier, std::span<const std::int32_t> numbers);
  // Waits until every check and decode started ahead for the program's packs has ended. Whoever
  // starts them calls it before going away, so that none of those threads is still running at
  // the end of the process, when the libraries they use (OpenSSL) clean up.
  static void WaitAhead();

  // In the order read: the last record of the pack first.
  const std::vector<TEntry>& Index() const { return FIndex; }
  // The plain content, positioned at the index after a load.
  TMemoryStream& Content() const;

  // The most pixel bytes (colour and alpha planes) that decoded images of the program's packs
  // keep for the process.
  static constexpr std::size_t DecodedLimit = 16 * 1024 * 1024;

 private:
  struct TChecked;
  struct TRegistry;
  // The checked packs of the program's resources; lives to the end of the process.
  static TRegistry& Registry();

  void Clear();
  // FContent from a checked pack, positioned at its index.
  void CopyContent(const TChecked& checked) const;
  // The checks of the file comment on a resource's bytes: the plain content and its index, or
  // nullptr for a broken pack.
  static std::shared_ptr<TChecked> CheckBytes(std::span<const std::uint8_t> resource);
  // The checks before the seal's: the content unscrambled and its index read, or nullptr.
  static std::shared_ptr<TChecked> ReadContent(std::span<const std::uint8_t> resource);
  // Whether the SHA-1 of `checked`'s content is the trailer of `resource`.
  static bool SealHolds(std::span<const std::uint8_t> resource, const TChecked& checked);
  // The check of the module's `resource` that every pack loaded from it shares, started as
  // `launch` says when there is none yet; once checked, `decodeNext` start decoding.
  static std::shared_future<std::shared_ptr<TChecked>> SharedCheck(
      std::span<const std::uint8_t> resource, std::launch launch,
      std::vector<std::int32_t> decodeNext);
  // The decode of the image at `offset` that all packs of `checked`'s resource share, made
  // (deferred: run by the first thread that waits for it) when there is none yet; an invalid
  // future when the pictures kept are at their limit.
  static std::shared_future<TPngImage> SharedDecode(TChecked& checked, std::uint32_t offset);
  // Decodes the images `numbers` one after the other on the calling thread, skipping those
  // decoded or being decoded.
  static void DecodeInOrder(TChecked& checked, std::span<const std::int32_t> numbers);
  // DecodeInOrder on a thread of its own.
  static void StartDecodes(TChecked& checked, std::span<const std::int32_t> numbers);

  std::unique_ptr<TMemoryStream> FContent;
  mutable bool FContentPending = false;  // FContent is still to be copied from FChecked
  std::vector<TEntry> FIndex;
  std::shared_ptr<TChecked> FChecked;  // shared with the process-wide list; null for bytes
};
