/*
 * Reads the resources out of a Windows executable and writes a copy of the executable that holds a
 * changed set. ReadLayout parses and checks the headers for both directions. Read walks the
 * three-level tree (type, name, language) into FResources and notes the languages in FLanguages;
 * Write regroups the entries into leaves, picks a place for the section, has BuildTree produce its
 * bytes and then patches the headers. String tables are split into single rows on reading and
 * packed into blocks again on writing. Checks that fail throw a ResourceFormatError through Bad.
 */
#include "PeResources.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

constexpr std::uint32_t ResourceDirectory = 2;     // index in the optional header's directories
constexpr std::uint32_t CertificateDirectory = 4;  // the signature, when there is one
constexpr std::uint32_t HighBit = 0x80000000U;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::uint32_t ResourceSectionFlags = 0x40000040U;  // initialised data, readable
// Strings are stored in numbered blocks of 16 rows; blocks count from 1, so string 0 is the first
// row of block 1.
constexpr std::uint32_t RowsPerBlock = 16;

[[noreturn]] void Bad(const std::string& what) {
  throw ResourceFormatError{"bad Windows executable: " + what};
}

// Comparing `at` with the size first keeps the subtraction from wrapping, and the 64-bit position
// lets callers pass sums that exceed 32 bits.
std::uint16_t U16(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at > b.size() || b.size() - at < 2) Bad("cut short");
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) |
         (static_cast<std::uint32_t>(U16(b, at + 2)) << 16);
}

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
  b[at] = static_cast<std::uint8_t>(value);
  b[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value) {
  Put16(b, at, value & 0xFFFF);
  Put16(b, at + 2, value >> 16);
}

// Rounds up to a multiple: 0x201 with alignment 0x200 gives 0x400, and 0x200 stays. The alignment
// must not be zero, which ReadLayout ensures for the two it reads from the image.
std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct Section {
  std::size_t headerAt = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;

  std::uint64_t VirtualEnd() const {
    return static_cast<std::uint64_t>(virtualAddress) + std::max(virtualSize, rawSize);
  }
};

// The headers of the image, checked against its bytes.
struct Layout {
  std::size_t coffAt = 0;
  std::size_t optionalAt = 0;
  std::size_t directoriesAt = 0;
  std::uint32_t directoryCount = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::size_t sectionTableAt = 0;
  std::vector<Section> sections;

  std::uint32_t DirectoryRva(std::span<const std::uint8_t> image, std::uint32_t index) const {
    return index < directoryCount ? U32(image, directoriesAt + 8 * index) : 0;
  }
  std::uint32_t DirectorySize(std::span<const std::uint8_t> image, std::uint32_t index) const {
    return index < directoryCount ? U32(image, directoriesAt + 8 * index + 4) : 0;
  }
  const Section* SectionOf(std::uint32_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) {
        return &s;
      }
    }
    return nullptr;
  }
  // The file bytes at `rva`: the rest of its section's raw data.
  std::span<const std::uint8_t> BytesAt(std::span<const std::uint8_t> image,
                                        std::uint32_t rva) const {
    const Section* s = SectionOf(rva);
    if (s == nullptr) Bad("an address outside every section");
    const std::uint32_t into = rva - s->virtualAddress;
    // Memory beyond the raw data is zero-filled by the loader and has no bytes in the file to
    // return.
    if (into >= s->rawSize) Bad("an address past its section's data");
    return image.subspan(s->rawOffset + into, s->rawSize - into);
  }
  // The file position after the farthest raw data, or after the headers when no section has any.
  // Write treats what follows as trailing bytes to carry along.
  std::uint64_t SectionDataEnd() const {
    std::uint64_t end = sizeOfHeaders;
    for (const Section& s : sections) {
      if (s.rawSize != 0)
        end = std::max<std::uint64_t>(end, std::uint64_t{s.rawOffset} + s.rawSize);
    }
    return end;
  }
};

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

Layout ReadLayout(std::span<const std::uint8_t> image) {
  if (!IsPortableExecutable(image)) Bad("no PE header");
  Layout layout;
  const std::uint32_t peAt = U32(image, 0x3C);
  layout.coffAt = std::size_t{peAt} + 4;
  const std::uint16_t sectionCount = U16(image, layout.coffAt + 2);
  const std::uint16_t optionalSize = U16(image, layout.coffAt + 16);
  layout.optionalAt = layout.coffAt + 20;
  const std::uint16_t magic = U16(image, layout.optionalAt);
  std::size_t countAt = 0;
  // The 64-bit form widens four stack and heap sizes by 4 bytes each, which moves the directory
  // count from 92 to 108; the fields read below lie before those and have the same offsets in both
  // forms.
  if (magic == 0x10B) {
    countAt = layout.optionalAt + 92;
  } else if (magic == 0x20B) {
    countAt = layout.optionalAt + 108;
  } else {
    Bad("an optional header of unknown kind");
  }
  layout.directoriesAt = countAt + 4;
  // Must precede the subtraction below, which would wrap for a header that ends before its
  // directories.
  if (layout.directoriesAt > layout.optionalAt + optionalSize) Bad("a short optional header");
  // The declared count is capped by the room in the header: 240 bytes in the 64-bit form leave
  // (240 - 112) / 8 = 16 slots.
  layout.directoryCount = std::min<std::uint32_t>(
      U32(image, countAt),
      static_cast<std::uint32_t>((layout.optionalAt + optionalSize - layout.directoriesAt) / 8));
  layout.sectionAlignment = U32(image, layout.optionalAt + 32);
  layout.fileAlignment = U32(image, layout.optionalAt + 36);
  layout.sizeOfHeaders = U32(image, layout.optionalAt + 60);
  if (!IsPowerOfTwo(layout.sectionAlignment) || !IsPowerOfTwo(layout.fileAlignment)) {
    Bad("alignments that are no powers of two");
  }
  layout.sectionTableAt = layout.optionalAt + optionalSize;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    s.headerAt = layout.sectionTableAt + SectionHeaderSize * i;
    s.virtualSize = U32(image, s.headerAt + 8);
    s.virtualAddress = U32(image, s.headerAt + 12);
    s.rawSize = U32(image, s.headerAt + 16);
    s.rawOffset = U32(image, s.headerAt + 20);
    if (s.rawSize != 0 && (s.rawOffset > image.size() || image.size() - s.rawOffset < s.rawSize)) {
      Bad("a section whose data lies past the end of the file");
    }
    if (s.rawSize == 0) s.rawOffset = 0;
    layout.sections.push_back(s);
  }
  // The loop reads only the first 24 bytes of each 40-byte header, but Write may overwrite a whole
  // one, so the full table has to fit.
  if (layout.sectionTableAt + SectionHeaderSize * sectionCount > image.size()) {
    Bad("a section table past the end of the file");
  }
  return layout;
}

// `named` decides whether `name` or `id` counts, and `isDirectory` whether `target` leads to
// another directory or to a data entry.
struct DirectoryEntry {
  bool named = false;
  std::uint16_t id = 0;
  UnicodeString name;
  bool isDirectory = false;
  std::uint32_t target = 0;  // offset from the tree's root
};

// Each directory of the tree may be read once: a tree whose entries share a directory could
// otherwise name more resources than there are bytes.
std::vector<DirectoryEntry> ReadDirectory(std::span<const std::uint8_t> tree, std::uint32_t at,
                                          std::set<std::uint32_t>& visited) {
  // The set is shared by all levels of one Read, so a directory that points back to a parent is
  // caught here too.
  if (!visited.insert(at).second) Bad("a resource directory used twice");
  const std::uint32_t count =
      std::uint32_t{U16(tree, std::uint64_t{at} + 12)} + U16(tree, std::uint64_t{at} + 14);
  std::vector<DirectoryEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entryAt = std::uint64_t{at} + 16 + 8 * std::uint64_t{i};
    const std::uint32_t name = U32(tree, entryAt);
    const std::uint32_t target = U32(tree, entryAt + 4);
    DirectoryEntry entry;
    // With the high bit set the rest is the offset of a name: a 16-bit length in code units, then
    // the text without a terminator.
    if ((name & HighBit) != 0) {
      entry.named = true;
      const std::uint32_t nameAt = name & ~HighBit;
      const std::uint16_t length = U16(tree, nameAt);
      for (std::uint16_t k = 0; k < length; ++k) {
        entry.name.push_back(static_cast<char16_t>(U16(tree, std::uint64_t{nameAt} + 2 + 2 * k)));
      }
    } else {
      if (name > 0xFFFF) Bad("a resource id above 65535");
      entry.id = static_cast<std::uint16_t>(name);
    }
    entry.isDirectory = (target & HighBit) != 0;
    entry.target = target & ~HighBit;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

// The minimum of 0x40 bytes covers the field at 0x3C, so U32 cannot throw here, and keeps `size -
// 4` from wrapping.
bool IsPortableExecutable(std::span<const std::uint8_t> image) {
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
  const std::uint32_t peAt = U32(image, 0x3C);
  return peAt <= image.size() - 4 && image[peAt] == 'P' && image[peAt + 1] == 'E' &&
         image[peAt + 2] == 0 && image[peAt + 3] == 0;
}

TPeResources TPeResources::Read(std::span<const std::uint8_t> image) {
  const Layout layout = ReadLayout(image);
  TPeResources result;
  const std::uint32_t rootRva = layout.DirectoryRva(image, ResourceDirectory);
  if (rootRva == 0 || layout.DirectorySize(image, ResourceDirectory) == 0) return result;
  // The tree's internal offsets count from its root, so the span starts there; it runs to the end
  // of the section's raw data.
  const std::span<const std::uint8_t> tree = layout.BytesAt(image, rootRva);
  std::set<std::uint32_t> visited;
  const auto put = [&result](ResourceEntry entry) {
    const std::string what = entry.name.Describe();
    if (result.FResources.Put(std::move(entry))) Bad("two resources named " + what);
  };

  for (const DirectoryEntry& type : ReadDirectory(tree, 0, visited)) {
    if (type.named) Bad("a resource type named by text");
    if (!type.isDirectory) Bad("a type that is no directory");
    for (const DirectoryEntry& name : ReadDirectory(tree, type.target, visited)) {
      if (!name.isDirectory) Bad("a name that is no directory");
      const std::vector<DirectoryEntry> languages = ReadDirectory(tree, name.target, visited);
      const ResourceName resourceName =
          name.named ? ResourceName(name.name) : ResourceName(name.id);
      // FLanguages holds one language per type and name, so a second one would be lost on writing.
      if (languages.size() != 1 || languages[0].isDirectory) {
        Bad("resource " + resourceName.Describe() + " has " + std::to_string(languages.size()) +
            " languages; only resources of one language can be edited");
      }
      // The data entry gives an address in memory, not an offset in the tree, so it is resolved
      // through the sections and may lead outside the tree's own section.
      const std::uint32_t dataRva = U32(tree, languages[0].target);
      const std::uint32_t size = U32(tree, std::uint64_t{languages[0].target} + 4);
      const std::span<const std::uint8_t> data = layout.BytesAt(image, dataRva);
      if (size > data.size()) Bad("resource " + resourceName.Describe() + " is cut short");
      const std::uint16_t language = languages[0].id;

      if (type.id != RT_STRING) {
        result.FLanguages[{type.id, resourceName.Describe()}] = language;
        put({type.id, resourceName, {data.begin(), data.begin() + size}});
        continue;
      }
      if (name.named || name.id == 0) Bad("a string block that is not numbered from 1");
      std::uint32_t at = 0;
      for (std::uint32_t row = 0; row < RowsPerBlock && at < size; ++row) {
        const std::uint16_t length = U16(data.first(size), at);
        // U16 has just proved that two bytes are there, so the subtraction cannot wrap. Dividing
        // compares in code units: with size 10 and `at` 4, two units remain.
        if ((size - at - 2) / 2 < length)
          Bad("string block " + resourceName.Describe() + " is cut short");
        // Row 3 of block 7 is string (7 - 1) * 16 + 3 = 99.
        const std::uint32_t id = (std::uint32_t{name.id} - 1) * RowsPerBlock + row;
        // An empty row is not kept as an entry; Write puts a zero length for a row it does not
        // find.
        if (length > 0) {
          const auto first = data.begin() + at + 2;
          const ResourceName rowName(static_cast<std::uint16_t>(id));
          result.FLanguages[{RT_STRING, rowName.Describe()}] = language;
          put({RT_STRING, rowName, {first, first + 2 * length}});
        }
        at += 2 + 2 * std::uint32_t{length};
      }
    }
  }
  return result;
}

namespace {

// One leaf of the tree to write.
struct Leaf {
  ResourceName name;
  std::uint16_t language = 0;
  // For strings this is a whole block of 16 rows rather than one string.
  std::vector<std::uint8_t> data;
};

// Windows looks resource names up in upper case, so they are stored that way. Only a to z are
// mapped, hence text beyond ASCII is refused.
UnicodeString UpperAscii(const UnicodeString& text) {
  UnicodeString upper;
  for (const char16_t c : text) {
    if (c > 0x7F) Bad("resource name \"" + UnicodeToUtf8(text) + "\" is not ASCII");
    upper.push_back((c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c);
  }
  return upper;
}

// Text names first, in the order of their upper-case code units, then integers ascending.
bool LeafBefore(const Leaf& a, const Leaf& b) {
  if (a.name.IsInteger() != b.name.IsInteger()) return !a.name.IsInteger();
  if (a.name.IsInteger()) return a.name.Integer() < b.name.Integer();
  return a.name.Text() < b.name.Text();
}

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void Pad(std::vector<std::uint8_t>& out, std::uint32_t alignment) {
  out.resize(AlignUp(out.size(), alignment), 0);
}

// The resource section's bytes for a section at `sectionRva`.
std::vector<std::uint8_t> BuildTree(const std::map<std::uint16_t, std::vector<Leaf>>& types,
                                    std::uint32_t sectionRva) {
  std::size_t leafCount = 0;
  for (const auto& [type, leaves] : types) leafCount += leaves.size();
  // Directories: the root, one per type, one per name (holding its one language).
  const std::size_t typeDirectoriesAt = 16 + 8 * types.size();
  std::size_t nameDirectoriesAt = typeDirectoriesAt;
  for (const auto& [type, leaves] : types) nameDirectoriesAt += 16 + 8 * leaves.size();
  // A directory is a 16-byte header plus 8 bytes per entry, so a name directory takes 24. With one
  // type and one leaf the type directory is at 24, the name directory at 48 and the strings start
  // at 72.
  const std::size_t stringsAt = nameDirectoriesAt + 24 * leafCount;

  // The directories' size is known up front, so they are filled in by position while names, data
  // entries and data are appended behind them. Header fields not written, such as the time stamp,
  // stay zero.
  std::vector<std::uint8_t> out(stringsAt, 0);
  const auto header = [&](std::size_t at, std::size_t named, std::size_t ids) {
    Put16(out, at + 12, static_cast<std::uint32_t>(named));
    Put16(out, at + 14, static_cast<std::uint32_t>(ids));
  };
  header(0, 0, types.size());

  std::vector<std::size_t> dataEntryRefs;  // where each leaf's data-entry offset is written
  std::vector<const Leaf*> order;
  std::size_t typeAt = typeDirectoriesAt;
  std::size_t nameAt = nameDirectoriesAt;
  std::size_t rootSlot = 16;
  for (const auto& [type, leaves] : types) {
    Put32(out, rootSlot, type);
    Put32(out, rootSlot + 4, static_cast<std::uint32_t>(typeAt) | HighBit);
    rootSlot += 8;
    // Named leaves must precede numbered ones in `leaves`, since the header only gives counts;
    // Write sorts them with LeafBefore.
    const std::size_t named = static_cast<std::size_t>(std::count_if(
        leaves.begin(), leaves.end(), [](const Leaf& l) { return !l.name.IsInteger(); }));
    header(typeAt, named, leaves.size() - named);
    std::size_t typeSlot = typeAt + 16;
    for (const Leaf& leaf : leaves) {
      if (leaf.name.IsInteger()) {
        Put32(out, typeSlot, leaf.name.Integer());
      } else {
        // The resize may move the buffer, so positions are kept as offsets, not pointers. A
        // 3-letter name takes 2 + 6 bytes.
        const std::size_t textAt = out.size();
        const UnicodeString& text = leaf.name.Text();
        out.resize(out.size() + 2 + 2 * text.size());
        Put16(out, textAt, static_cast<std::uint32_t>(text.size()));
        for (std::size_t k = 0; k < text.size(); ++k) Put16(out, textAt + 2 + 2 * k, text[k]);
        Put32(out, typeSlot, static_cast<std::uint32_t>(textAt) | HighBit);
      }
      Put32(out, typeSlot + 4, static_cast<std::uint32_t>(nameAt) | HighBit);
      typeSlot += 8;
      header(nameAt, 0, 1);
      Put32(out, nameAt + 16, leaf.language);
      // Left open for now: where the data entries start is known only after all names are
      // appended.
      dataEntryRefs.push_back(nameAt + 20);
      order.push_back(&leaf);
      nameAt += 24;
    }
    typeAt = typeSlot;
  }

  // Names take multiples of two bytes, so their end may miss the 4-byte boundary the data entries
  // need.
  Pad(out, 4);
  const std::size_t dataEntriesAt = out.size();
  out.resize(out.size() + 16 * order.size(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    Pad(out, 8);
    const std::size_t dataAt = out.size();
    Append(out, order[i]->data);
    const std::size_t entryAt = dataEntriesAt + 16 * i;
    Put32(out, dataEntryRefs[i], static_cast<std::uint32_t>(entryAt));
    // This address is relative to the image, unlike the tree offset in the line above, which is
    // why the section's place must be settled before the tree is built.
    Put32(out, entryAt, sectionRva + static_cast<std::uint32_t>(dataAt));
    Put32(out, entryAt + 4, static_cast<std::uint32_t>(order[i]->data.size()));
  }
  Pad(out, 8);
  return out;
}

// The checksum of the optional header: 16-bit words summed with their carries folded back,
// the checksum field itself left out, plus the file's length.
std::uint32_t ImageChecksum(const std::vector<std::uint8_t>& image, std::size_t checksumAt) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    const std::uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    // Adds the carry back into the low word: 0x10001 becomes 0x0001 + 1 = 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + image.size());
}

}  // namespace

std::vector<std::uint8_t> TPeResources::Write(std::span<const std::uint8_t> image) const {
  const Layout layout = ReadLayout(image);
  if (layout.directoryCount <= ResourceDirectory) Bad("no slot for a resource directory");
  if (layout.DirectorySize(image, CertificateDirectory) != 0) {
    Bad("the file is signed; a changed file would carry a broken signature");
  }

  std::map<std::uint16_t, std::vector<Leaf>> types;
  // Looks up the language Read noted; a resource that was not in the image has none and gets 0,
  // the neutral language.
  const auto languageOf = [&](std::uint16_t type, const ResourceName& name) -> std::uint16_t {
    const auto found = FLanguages.find({type, name.Describe()});
    return found == FLanguages.end() ? 0 : found->second;
  };
  std::map<std::uint16_t, std::map<std::uint16_t, const ResourceEntry*>> rows;
  for (const ResourceEntry& entry : FResources.Entries()) {
    if (entry.type == RT_STRING) {
      if (!entry.name.IsInteger())
        Bad("string row \"" + entry.name.Describe() + "\" has no number");
      const std::uint16_t id = entry.name.Integer();
      // The reverse of the numbering in Read: string 99 goes to block 99 / 16 + 1 = 7.
      rows[static_cast<std::uint16_t>(id / RowsPerBlock + 1)][id] = &entry;
      continue;
    }
    const ResourceName name =
        entry.name.IsInteger() ? entry.name : ResourceName(UpperAscii(entry.name.Text()));
    // The language is looked up under the entry's own name, since Read recorded it before any
    // upper-casing.
    types[entry.type].push_back({name, languageOf(entry.type, entry.name), entry.data});
  }
  for (const auto& [block, blockRows] : rows) {
    Leaf leaf{ResourceName(block), 0, {}};
    const std::uint32_t first = (std::uint32_t{block} - 1) * RowsPerBlock;
    for (std::uint32_t id = first; id < first + RowsPerBlock; ++id) {
      const auto row = blockRows.find(static_cast<std::uint16_t>(id));
      const std::size_t units = row == blockRows.end() ? 0 : row->second->data.size() / 2;
      if (units > 0xFFFF) Bad("string row " + std::to_string(id) + " is too long");
      // A missing row still takes its two-byte zero length, as a row's number follows only from
      // its position in the block.
      leaf.data.push_back(static_cast<std::uint8_t>(units));
      leaf.data.push_back(static_cast<std::uint8_t>(units >> 8));
      if (row != blockRows.end()) {
        leaf.data.insert(leaf.data.end(), row->second->data.begin(),
                         row->second->data.begin() + static_cast<std::ptrdiff_t>(2 * units));
        leaf.language = languageOf(RT_STRING, row->second->name);
      }
    }
    types[RT_STRING].push_back(std::move(leaf));
  }
  // The format wants directory entries in this order; the types themselves are already ascending
  // as keys of the map.
  for (auto& [type, leaves] : types) std::sort(leaves.begin(), leaves.end(), LeafBefore);

  // Where the tree goes: its own section when that is the last one, else a new last section.
  const std::uint32_t oldRva = layout.DirectoryRva(image, ResourceDirectory);
  const Section* current = oldRva != 0 ? layout.SectionOf(oldRva) : nullptr;
  const Section* last = nullptr;
  for (const Section& s : layout.sections) {
    if (last == nullptr || s.virtualAddress > last->virtualAddress) last = &s;
  }
  const std::uint64_t dataEnd = layout.SectionDataEnd();
  // Only a section that is last both in memory and in the file can grow without running into
  // another, and the directory must start it because the whole section is replaced. Otherwise the
  // old section stays in the file and the directory entry is pointed at the new one.
  const bool inPlace = current != nullptr && current == last && current->rawSize != 0 &&
                       current->virtualAddress == oldRva &&
                       std::uint64_t{current->rawOffset} + current->rawSize == dataEnd;
  std::size_t headerAt = 0;
  std::uint32_t rva = 0;
  std::uint64_t rawOffset = 0;
  if (inPlace) {
    headerAt = current->headerAt;
    rva = current->virtualAddress;
    rawOffset = current->rawOffset;
  } else {
    headerAt = layout.sectionTableAt + SectionHeaderSize * layout.sections.size();
    std::uint64_t firstData = layout.sizeOfHeaders;
    for (const Section& s : layout.sections) {
      if (s.rawSize != 0) firstData = std::min<std::uint64_t>(firstData, s.rawOffset);
    }
    // The new header needs 40 bytes between the table's end and the first section's data, or the
    // end of the headers if that comes first.
    if (headerAt + SectionHeaderSize > firstData) Bad("no room for another section header");
    const std::uint64_t end = last == nullptr ? layout.sizeOfHeaders : last->VirtualEnd();
    const std::uint64_t aligned = AlignUp(end, layout.sectionAlignment);
    if (aligned > 0xFFFFFFFFU) Bad("no address space for another section");
    rva = static_cast<std::uint32_t>(aligned);
    rawOffset = AlignUp(dataEnd, layout.fileAlignment);
  }

  const std::vector<std::uint8_t> tree = BuildTree(types, rva);
  const std::uint64_t rawSize = AlignUp(tree.size(), layout.fileAlignment);
  const std::span<const std::uint8_t> trailing = image.subspan(dataEnd);  // symbols and the like

  std::vector<std::uint8_t> out(
      image.begin(), image.begin() + static_cast<std::ptrdiff_t>(inPlace ? rawOffset : dataEnd));
  out.resize(rawOffset, 0);
  Append(out, tree);
  out.resize(rawOffset + rawSize, 0);
  Append(out, trailing);

  static constexpr std::uint8_t Name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::copy(std::begin(Name), std::end(Name), out.begin() + static_cast<std::ptrdiff_t>(headerAt));
  // The virtual size is the tree's exact length and the raw size the padded one: 0x1234 bytes with
  // a file alignment of 0x200 give 0x1400.
  Put32(out, headerAt + 8, static_cast<std::uint32_t>(tree.size()));
  Put32(out, headerAt + 12, rva);
  Put32(out, headerAt + 16, static_cast<std::uint32_t>(rawSize));
  Put32(out, headerAt + 20, static_cast<std::uint32_t>(rawOffset));
  for (std::size_t at = headerAt + 24; at < headerAt + 36; ++at) out[at] = 0;
  Put32(out, headerAt + 36, ResourceSectionFlags);
  if (!inPlace)
    Put16(out, layout.coffAt + 2, static_cast<std::uint32_t>(layout.sections.size() + 1));

  // The COFF symbol table, when the image has one, moves with the bytes after the sections.
  const std::uint32_t symbols = U32(image, layout.coffAt + 8);
  // An offset of 0x5100 with the sections ending at 0x5000, and a new tree at 0x5000 taking 0x600
  // bytes, becomes 0x5700.
  if (symbols >= dataEnd) {
    Put32(out, layout.coffAt + 8,
          static_cast<std::uint32_t>(symbols - dataEnd + rawOffset + rawSize));
  }
  // The image ends with this section because it has the highest address: 0x9000 + 0x1234 rounds up
  // to 0xB000 with an alignment of 0x1000.
  Put32(out, layout.optionalAt + 56,
        static_cast<std::uint32_t>(
            AlignUp(std::uint64_t{rva} + tree.size(), layout.sectionAlignment)));
  Put32(out, layout.directoriesAt + 8 * ResourceDirectory, rva);
  Put32(out, layout.directoriesAt + 8 * ResourceDirectory + 4,
        static_cast<std::uint32_t>(tree.size()));
  // Computed last, since it covers the header changes made above. A zero field means the image
  // carried no checksum, and it stays zero.
  const std::size_t checksumAt = layout.optionalAt + 64;
  if (U32(image, checksumAt) != 0) Put32(out, checksumAt, ImageChecksum(out, checksumAt));
  return out;
}
