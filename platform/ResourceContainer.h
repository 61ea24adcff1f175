#pragma once
// The resource container that is appended to the end of an executable.
//
// Layout, all integers little-endian, offsets counted from the container's first byte:
//
//   payloads      the bytes of every entry, one after the other
//   directory     one record per entry:
//                   u16 type          RT_RCDATA (10), RT_STRING (6), ...
//                   u16 nameLength    0 for an entry named by an integer, else the number of
//                                     UTF-16 code units of its name
//                   u16 integerId     the integer name (0 when named by text)
//                   u16 reserved      0
//                   u64 offset        where the payload starts
//                   u64 size          the payload's length
//                   nameLength x u16  the text name, UTF-16LE
//   trailer       32 bytes, the last of the file:
//                   char magic[8]     "LNCHRSRC"
//                   u32 version       1
//                   u32 entryCount
//                   u64 directoryOffset
//                   u64 containerSize  bytes from the container's first byte to the end of
//                                      the file, trailer included
//
// A file whose last 32 bytes do not start with the magic has no container. A file with the
// magic whose other fields point outside the file, overlap or do not add up is corrupt and
// is refused as a whole; the reader never reads past the bytes it was given.
//
// Lookups go through an index by type and name (text names folded to upper case), so that
// reading a container, and finding, adding or replacing an entry, take time linear in the
// container's size, however many entries it holds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Text.h"

enum ResourceType : std::uint16_t {
  RT_ICON = 3,
  RT_STRING = 6,
  RT_RCDATA = 10,
  RT_GROUP_ICON = 14,
};

// A resource's name: a 16-bit integer, or a text compared without regard to case.
class ResourceName {
 public:
  ResourceName(std::uint16_t id) : FValue(id) {}                       // NOLINT: implicit by design
  ResourceName(const UnicodeString& name) : FValue(name) {}            // NOLINT
  ResourceName(const char16_t* name) : FValue(UnicodeString(name)) {}  // NOLINT

  bool IsInteger() const { return std::holds_alternative<std::uint16_t>(FValue); }
  std::uint16_t Integer() const { return std::get<std::uint16_t>(FValue); }
  const UnicodeString& Text() const { return std::get<UnicodeString>(FValue); }
  bool Matches(const ResourceName& other) const;
  // "#64832" for integers, the text itself otherwise; for listings and errors.
  std::string Describe() const;

 private:
  std::variant<std::uint16_t, UnicodeString> FValue;
};

struct ResourceEntry {
  ResourceEntry() = default;
  ResourceEntry(std::uint16_t type, ResourceName name, std::vector<std::uint8_t> data)
      : type(type), name(std::move(name)), data(std::move(data)) {}

  std::uint16_t type = RT_RCDATA;
  ResourceName name = std::uint16_t{0};
  std::vector<std::uint8_t> data;
  // The payload in the bytes a container was read from in place (TPayloads::Borrowed), which
  // `data` then leaves empty.
  std::span<const std::uint8_t> borrowed;

  // The payload, wherever it is kept.
  std::span<const std::uint8_t> Bytes() const {
    return borrowed.data() != nullptr ? borrowed : std::span<const std::uint8_t>(data);
  }
};

// Whether a container read from bytes copies its payloads out of them or points into them.
enum class TPayloads { Copied, Borrowed };

struct ResourceFormatError {
  std::string message;
};

class ResourceContainer {
 public:
  static constexpr char Magic[8] = {'L', 'N', 'C', 'H', 'R', 'S', 'R', 'C'};
  static constexpr std::uint32_t Version = 1;
  static constexpr std::size_t TrailerSize = 32;

  // Splits a file's bytes into the program part and its container. `programSize` receives
  // the length of the bytes before the container (the whole file when there is none).
  // Throws ResourceFormatError for a corrupt container. With TPayloads::Borrowed the entries'
  // payloads are `file`'s own bytes, which must then outlive the container.
  static ResourceContainer Parse(std::span<const std::uint8_t> file, std::size_t& programSize,
                                 TPayloads payloads = TPayloads::Copied);
  // The container appended to the file at `path` (UTF-8): its trailer, then only the
  // container's bytes at the file's end, with Parse's checks. Empty for a file that cannot be
  // read or has no container; throws ResourceFormatError for a corrupt one.
  static ResourceContainer ReadAppended(const std::string& path);

  // The container's bytes, ready to be appended to a program without a container.
  std::vector<std::uint8_t> Serialize() const;

  const ResourceEntry* Find(std::uint16_t type, const ResourceName& name) const;
  // Adds the entry, or replaces the payload of the entry of the same type and name.
  // Returns true when an entry was replaced. A text name must have 1 to 65535 code units
  // (the directory's length field); another one throws ResourceFormatError.
  bool Put(ResourceEntry entry);
  bool Remove(std::uint16_t type, const ResourceName& name);
  // Removes every entry of `type`; returns how many there were.
  std::size_t RemoveAll(std::uint16_t type);

  const std::vector<ResourceEntry>& Entries() const { return FEntries; }

 private:
  // The index key of a type and name: equal for names that Matches() calls equal.
  static std::u16string Key(std::uint16_t type, const ResourceName& name);
  void Reindex();

  std::vector<ResourceEntry> FEntries;
  std::unordered_map<std::u16string, std::size_t> FIndex;  // Key -> position in FEntries
};

// Whether `program` (a file's bytes before its resource container) is a launcher: a program
// that reads its own resources carries a mark for this (platform/Resources.cpp), so that
// packsmith can tell it from any other file.
bool HasResourceReaderMark(std::span<const std::uint8_t> program);
// The mark's bytes, for tests that make a stand-in launcher. Built at run time, so that only
// the programs that read their own resources hold the mark whole.
std::string ResourceReaderMark();
