#include "ResourceContainer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

constexpr std::size_t DirectoryRecordSize = 24;

std::uint16_t ReadU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t ReadU32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(ReadU16(b, at)) |
         (static_cast<std::uint32_t>(ReadU16(b, at + 2)) << 16);
}
std::uint64_t ReadU64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(ReadU32(b, at)) |
         (static_cast<std::uint64_t>(ReadU32(b, at + 4)) << 32);
}

void WriteLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

char16_t FoldCase(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

[[noreturn]] void Corrupt(const std::string& what) {
  throw ResourceFormatError{"corrupt resource container: " + what};
}

}  // namespace

ResourceContainer ResourceContainer::ReadAppended(const std::string& path) {
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary | std::ios::ate);
  const std::streamoff fileSize = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  std::vector<std::uint8_t> tail(TrailerSize);
  const auto readAt = [&](std::streamoff offset, std::vector<std::uint8_t>& bytes) {
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(in);
  };
  if (fileSize < static_cast<std::streamoff>(TrailerSize) ||
      !readAt(fileSize - static_cast<std::streamoff>(TrailerSize), tail) ||
      std::memcmp(tail.data(), Magic, sizeof Magic) != 0) {
    return {};
  }
  // The container's size is the trailer's last field. Parse checks it against the bytes it
  // is given, so a size that does not fit the file is refused there with the trailer alone.
  const std::uint64_t size = ReadU64(tail, TrailerSize - 8);
  if (size > TrailerSize && size <= static_cast<std::uint64_t>(fileSize)) {
    tail.resize(static_cast<std::size_t>(size));
    if (!readAt(fileSize - static_cast<std::streamoff>(size), tail)) return {};
  }
  std::size_t programSize = 0;
  return Parse(tail, programSize);
}

bool ResourceName::Matches(const ResourceName& other) const {
  if (IsInteger() != other.IsInteger()) return false;
  if (IsInteger()) return Integer() == other.Integer();
  const UnicodeString& a = Text();
  const UnicodeString& b = other.Text();
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

std::string ResourceName::Describe() const {
  return IsInteger() ? "#" + std::to_string(Integer()) : UnicodeToUtf8(Text());
}

ResourceContainer ResourceContainer::Parse(std::span<const std::uint8_t> file,
                                           std::size_t& programSize, TPayloads payloads) {
  ResourceContainer result;
  programSize = file.size();
  if (file.size() < TrailerSize) return result;
  const auto trailer = file.subspan(file.size() - TrailerSize);
  if (std::memcmp(trailer.data(), Magic, sizeof Magic) != 0) return result;

  if (ReadU32(trailer, 8) != Version) Corrupt("unknown version");
  const std::uint32_t count = ReadU32(trailer, 12);
  const std::uint64_t directoryOffset = ReadU64(trailer, 16);
  const std::uint64_t containerSize = ReadU64(trailer, 24);
  if (containerSize < TrailerSize || containerSize > file.size()) Corrupt("bad size");
  const auto container = file.subspan(file.size() - containerSize);
  const std::uint64_t directoryEnd = containerSize - TrailerSize;
  if (directoryOffset > directoryEnd) Corrupt("directory outside the container");
  if (count > (directoryEnd - directoryOffset) / DirectoryRecordSize) Corrupt("bad entry count");
  result.FEntries.reserve(count);
  result.FIndex.reserve(count);

  std::uint64_t at = directoryOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (directoryEnd - at < DirectoryRecordSize) Corrupt("directory cut short");
    const std::uint16_t type = ReadU16(container, at);
    const std::uint16_t nameLength = ReadU16(container, at + 2);
    const std::uint16_t integerId = ReadU16(container, at + 4);
    const std::uint64_t offset = ReadU64(container, at + 8);
    const std::uint64_t size = ReadU64(container, at + 16);
    at += DirectoryRecordSize;
    if ((directoryEnd - at) / 2 < nameLength) Corrupt("name cut short");
    if (offset > directoryOffset || size > directoryOffset - offset) Corrupt("payload outside");

    ResourceEntry entry;
    entry.type = type;
    if (nameLength == 0) {
      entry.name = integerId;
    } else {
      UnicodeString name;
      for (std::uint16_t k = 0; k < nameLength; ++k) name.push_back(ReadU16(container, at + 2 * k));
      entry.name = name;
      at += 2u * nameLength;
    }
    const auto payload = container.subspan(offset, size);
    if (payloads == TPayloads::Borrowed) {
      // An empty payload stays an empty vector, whose bytes are no address, as when copied.
      if (!payload.empty()) entry.borrowed = payload;
    } else {
      entry.data.assign(payload.begin(), payload.end());
    }
    if (!result.FIndex.emplace(Key(entry.type, entry.name), result.FEntries.size()).second) {
      Corrupt("duplicate entry");
    }
    result.FEntries.push_back(std::move(entry));
  }
  if (at != directoryEnd) Corrupt("directory size mismatch");
  programSize = file.size() - containerSize;
  return result;
}

std::vector<std::uint8_t> ResourceContainer::Serialize() const {
  std::vector<std::uint8_t> out;
  std::vector<std::uint64_t> offsets;
  for (const auto& entry : FEntries) {
    offsets.push_back(out.size());
    out.insert(out.end(), entry.Bytes().begin(), entry.Bytes().end());
  }
  const std::uint64_t directoryOffset = out.size();
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const auto& entry = FEntries[i];
    const bool integer = entry.name.IsInteger();
    WriteLE(out, entry.type, 2);
    WriteLE(out, integer ? 0 : entry.name.Text().size(), 2);
    WriteLE(out, integer ? entry.name.Integer() : 0, 2);
    WriteLE(out, 0, 2);
    WriteLE(out, offsets[i], 8);
    WriteLE(out, entry.Bytes().size(), 8);
    if (!integer) {
      for (char16_t unit : entry.name.Text()) WriteLE(out, unit, 2);
    }
  }
  out.insert(out.end(), std::begin(Magic), std::end(Magic));
  WriteLE(out, Version, 4);
  WriteLE(out, FEntries.size(), 4);
  WriteLE(out, directoryOffset, 8);
  WriteLE(out, out.size() + 8, 8);
  return out;
}

std::u16string ResourceContainer::Key(std::uint16_t type, const ResourceName& name) {
  // The type, then 0 and the integer, or 1 and the folded text.
  std::u16string key(1, static_cast<char16_t>(type));
  if (name.IsInteger()) {
    key += u'\0';
    key += static_cast<char16_t>(name.Integer());
  } else {
    key += u'\1';
    key.reserve(2 + name.Text().size());
    for (const char16_t unit : name.Text()) key += FoldCase(unit);
  }
  return key;
}

void ResourceContainer::Reindex() {
  FIndex.clear();
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    FIndex.emplace(Key(FEntries[i].type, FEntries[i].name), i);
  }
}

const ResourceEntry* ResourceContainer::Find(std::uint16_t type, const ResourceName& name) const {
  const auto found = FIndex.find(Key(type, name));
  return found == FIndex.end() ? nullptr : &FEntries[found->second];
}

bool ResourceContainer::Put(ResourceEntry entry) {
  if (!entry.name.IsInteger() && (entry.name.Text().empty() || entry.name.Text().size() > 0xFFFF)) {
    throw ResourceFormatError{"a resource name must have 1 to 65535 code units"};
  }
  const auto [slot, added] = FIndex.emplace(Key(entry.type, entry.name), FEntries.size());
  if (!added) {
    FEntries[slot->second] = std::move(entry);
    return true;
  }
  FEntries.push_back(std::move(entry));
  return false;
}

bool ResourceContainer::Remove(std::uint16_t type, const ResourceName& name) {
  const auto found = FIndex.find(Key(type, name));
  if (found == FIndex.end()) return false;
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(found->second));
  Reindex();
  return true;
}

std::size_t ResourceContainer::RemoveAll(std::uint16_t type) {
  const std::size_t removed =
      std::erase_if(FEntries, [type](const ResourceEntry& entry) { return entry.type == type; });
  if (removed > 0) Reindex();
  return removed;
}

namespace {

// The mark's text after the container's magic; Resources.cpp holds the two together.
constexpr char ReaderMarkTail[] = ":reads-its-own-resources:1";

}  // namespace

std::string ResourceReaderMark() {
  return std::string(ResourceContainer::Magic, sizeof ResourceContainer::Magic) + ReaderMarkTail;
}

bool HasResourceReaderMark(std::span<const std::uint8_t> program) {
  const std::string mark = ResourceReaderMark();
  const auto* begin = reinterpret_cast<const char*>(program.data());
  const auto* end = begin + program.size();
  return std::search(begin, end, std::boyer_moore_horspool_searcher(mark.begin(), mark.end())) !=
         end;
}
