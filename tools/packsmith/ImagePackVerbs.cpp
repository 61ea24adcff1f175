/*
 * Builds a sealed image pack from numbered PNGs into a launcher binary, and reads one back to list
 * its records or extract a picture. Packing settles the arguments and the set of numbers before it
 * opens a file, and saves the binary last, so a refused set leaves it as it was. Reading goes
 * through LoadPack, which checks the seal before an offset is used. The loaded index runs last
 * record first, so a search from its front meets the record that wins among duplicates.
 */
#include "ImagePackVerbs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "ImagePackWriter.h"
#include "PngStream.h"
#include "TLauncherBinary.h"
#include "Units/LauncherResources.h"
#include "Units/Pngpack.h"
#include "platform/ResourceContainer.h"
#include "vcl/TPngImage.h"

namespace {

constexpr char PackUsage[] =
    "usage: packsmith pack <binary> NUMBER=FILE.png [NUMBER=FILE.png ...] [--partial] [-o <out>]\n"
    "\n"
    "Builds an image pack from numbered PNG files and stores it in <binary> as resource\n"
    "RCDATA 1, replacing the pack that is there; every other resource stays. The pack is\n"
    "sealed with the SHA-1 digest of its content and scrambled with it, as the launcher\n"
    "expects. NUMBER is a signed 32-bit integer and may be given once. The launcher asks for\n"
    "-1, the skin, and for b+50 to b+55 of each language base b (0 and 100): the Full check\n"
    "button disabled, up and over (b+50, b+51, b+52), then the Start button disabled, its\n"
    "animation strip and its strip under the pointer (b+53, b+54, b+55). A set that lacks one\n"
    "of them is refused unless --partial is given. Each FILE must be one complete PNG that\n"
    "the launcher can decode; it is stored as it is.\n"
    "\n"
    "example: packsmith pack build/launcher -1=skin.png 50=full-check-disabled.png \\\n"
    "             51=full-check-up.png ... 155=start-strip-over.png\n";

constexpr TOption PackOptions[] = {
    {"partial", TOptionKind::Switch, "",
     "store a set that lacks pictures the launcher asks for (it then\nshows \"No such image!\")"},
    OutputOption,
};

constexpr char UnpackUsage[] =
    "usage: packsmith unpack <binary>\n"
    "       packsmith unpack <binary> NUMBER OUT.png\n"
    "\n"
    "Checks the seal of the image pack in <binary> (resource RCDATA 1) and lists its\n"
    "records in pack order: number, reserved word, offset, PNG bytes and picture size. A\n"
    "number stored twice is marked where the launcher uses the later record. With NUMBER,\n"
    "writes the PNG that the launcher would show for that number to OUT.png, byte for byte.\n";

// from_chars stops at the first character it cannot use, so end must reach the end of the text:
// "12x" parses as 12 but is refused. "2147483648" is refused too, through the out-of-range error.
std::optional<std::int32_t> ParseNumber(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "NUMBER=FILE" with NUMBER a (possibly negative) decimal; anything else is not an image.
bool LooksLikeImage(const std::string& arg) {
  // The first "=" divides the word, so "50=a=b.png" is image 50 from "a=b.png". A path such as
  // "build=x/launcher" has no number before it and can still be the binary.
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  const std::string_view number(arg.data(), eq);
  // eq is above 0 here, so front() has a character to read. A bare "-" leaves no digits and is
  // refused below.
  const std::string_view digits = number.front() == '-' ? number.substr(1) : number;
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

int Pack(const TArguments& args) {
  std::optional<std::string> binaryPath;
  std::vector<std::pair<std::int32_t, std::string>> files;
  for (const std::string& arg : args.Positional()) {
    if (LooksLikeImage(arg)) {
      const std::size_t eq = arg.find('=');
      // LooksLikeImage accepts digits of any length, so "3000000000=a.png" fails here with a
      // message about its number instead of being taken for the binary's path.
      const auto number = ParseNumber(std::string_view(arg).substr(0, eq));
      if (!number) throw TUsageError("image number '" + arg.substr(0, eq) + "' is not 32-bit");
      if (eq + 1 == arg.size()) throw TUsageError("no file given for image " + arg.substr(0, eq));
      files.emplace_back(*number, arg.substr(eq + 1));
    } else if (!binaryPath) {
      binaryPath = arg;
    } else {
      throw TUsageError("'" + arg + "' is neither the binary nor NUMBER=FILE.png");
    }
  }
  if (!binaryPath) throw TUsageError("no binary given");
  if (files.empty()) throw TUsageError("no images given");
  std::set<std::int32_t> numbers;
  for (const auto& [number, file] : files) {
    // Parsed values are compared, not spellings, so "5=a.png" and "05=b.png" collide.
    if (!numbers.insert(number).second) {
      throw TUsageError("image " + std::to_string(number) + " is given twice");
    }
  }
  std::string lacking;
  // Only gaps are looked for; a number that the launcher does not ask for is packed like the
  // others.
  for (const std::int32_t number : LauncherImageNumbers()) {
    if (numbers.count(number) == 0) lacking += " " + std::to_string(number);
  }
  if (!lacking.empty() && !args.Has("partial")) {
    throw TToolError("the launcher also asks for images" + lacking +
                     " (--partial packs the set anyway)");
  }
  const std::optional<std::string> output = args.Value("output");

  std::vector<PackImage> images;
  for (const auto& [number, file] : files) {
    std::vector<std::uint8_t> png = ReadWholeFile(file);
    const std::size_t length = PngLength(png.data(), png.size(), "'" + file + "'");
    if (length < png.size()) {
      std::fprintf(stderr, "packsmith pack: '%s': %zu bytes after the PNG's end left out\n",
                   file.c_str(), png.size() - length);
      png.resize(length);
    }
    images.push_back({number, 0, std::move(png)});
  }
  std::vector<std::uint8_t> pack;
  try {
    // A length_error raised while building or sealing becomes a TToolError, so it is reported as a
    // failure on the input.
    pack = SealPack(BuildPackContent(images));
  } catch (const std::length_error& error) {
    throw TToolError(error.what());
  }

  TLauncherBinary binary(*binaryPath);
  // The pack is not moved into the entry, because its size is printed after the save.
  binary.Resources().Put(ResourceEntry{RT_RCDATA, std::uint16_t{1}, pack});
  binary.Save(output.value_or(*binaryPath));

  std::printf("packed %zu images (%zu bytes) into %s\n", images.size(), pack.size(),
              output.value_or(*binaryPath).c_str());
  return 0;
}

// Loads the pack of `binary` into `pack`, its seal checked; raises TToolError naming `path`
// otherwise.
void LoadPack(const TLauncherBinary& binary, const std::string& path, TPngPack& pack) {
  const ResourceEntry* entry = binary.Resources().Find(RT_RCDATA, std::uint16_t{1});
  if (entry == nullptr) throw TToolError("'" + path + "' has no image pack (RCDATA 1)");
  if (!pack.LoadFromBytes(entry->data)) {
    throw TToolError("the image pack in '" + path +
                     "' is broken: its seal or its index does not check");
  }
}

// Images are stored before the index, whose start is 12 bytes per record before the end.
std::size_t ImageArea(const TPngPack& pack) {
  // Needs a pack that LoadPack has accepted. For example, 1000 bytes of content with 13 records
  // leave 1000 - 13 * 12 = 844 bytes of images.
  return static_cast<std::size_t>(pack.Content().Size()) -
         pack.Index().size() * TPngPack::EntrySize;
}

int Unpack(const TArguments& arguments) {
  const std::vector<std::string>& args = arguments.Positional();
  // One argument lists the pack and three extract a picture; a number without an output file is
  // refused.
  if (args.size() != 1 && args.size() != 3) throw TUsageError("wrong number of arguments");
  const std::string& binaryPath = args[0];
  std::optional<std::int32_t> wanted;
  if (args.size() == 3) {
    wanted = ParseNumber(args[1]);
    if (!wanted) throw TUsageError("image number '" + args[1] + "' is not 32-bit");
  }
  const TLauncherBinary binary(binaryPath);

  if (wanted) {
    TPngPack pack;
    LoadPack(binary, binaryPath, pack);
    const std::vector<TEntry>& index = pack.Index();  // last record first
    const std::uint8_t* content = pack.Content().Memory();
    // The first match is the latest record with that number, the one the launcher would show.
    const auto found = std::find_if(index.begin(), index.end(),
                                    [&](const TEntry& e) { return e.Number == *wanted; });
    if (found == index.end()) {
      throw TToolError("the pack has no image " + std::to_string(*wanted));
    }
    // A record holds an offset but no length, so the PNG's own structure tells where it ends. The
    // limit is the rest of the image area, which keeps the index from being read as picture data.
    const std::size_t length = PngLength(content + found->Offset, ImageArea(pack) - found->Offset,
                                         "image " + std::to_string(*wanted));
    WriteFileAtomically(args[2], {content + found->Offset, content + found->Offset + length}, 0644);
    std::printf("image %d: %zu bytes written to %s\n", *wanted, length, args[2].c_str());
    return 0;
  }

  std::printf("%-12s %-10s %10s %10s  %s\n", "number", "reserved", "offset", "bytes", "picture");
  for (const TPackRecord& record : PackRecords(binary, binaryPath)) {
    std::string picture = record.picture;
    if (!record.used) picture += " (unused: a later record has this number)";
    std::printf("%-12d 0x%08X %10u %10s  %s\n", record.number, record.reserved, record.offset,
                record.bytes ? std::to_string(*record.bytes).c_str() : "-", picture.c_str());
  }
  return 0;
}

}  // namespace

// Returns the records in pack order, the reverse of the index. A picture that does not decode is
// described in its own record and does not end the listing, while a broken seal still raises
// TToolError.
std::vector<TPackRecord> PackRecords(const TLauncherBinary& binary, const std::string& path) {
  TPngPack pack;
  LoadPack(binary, path, pack);
  const std::vector<TEntry>& index = pack.Index();  // last record first
  const std::uint8_t* content = pack.Content().Memory();
  const std::size_t imageArea = ImageArea(pack);
  std::map<std::int32_t, std::size_t> used;  // number -> the record the launcher uses
  // emplace keeps the first entry for a number, which is the later record. With 50, 51, 50 in the
  // pack, used[50] is index 0, the last record, and the first one at index 2 is marked unused.
  for (std::size_t i = 0; i < index.size(); ++i) used.emplace(index[i].Number, i);
  std::vector<TPackRecord> records;
  // The test comes before the decrement, so the unsigned i runs from size - 1 down to 0 and an
  // empty index gives no pass.
  for (std::size_t i = index.size(); i-- > 0;) {
    const TEntry& e = index[i];
    TPackRecord record{e.Number, e.Reserved, e.Offset, std::nullopt, {}, used[e.Number] == i};
    try {
      TPngImage image;
      record.bytes = DecodePng(content + e.Offset, imageArea - e.Offset, "it", image);
      record.picture = std::to_string(image.Width()) + "x" + std::to_string(image.Height());
    } catch (const std::exception& error) {
      // When DecodePng throws, bytes stays empty, which Unpack prints as "-" beside this text.
      record.picture = std::string("undecodable: ") + error.what();
    }
    records.push_back(std::move(record));
  }
  return records;
}

// With the bases 0 and 100 from the usage text this gives -1, 50 to 55 and 150 to 155, 13 numbers
// in all. Pack reports missing images in this order.
std::vector<std::int32_t> LauncherImageNumbers() {
  std::vector<std::int32_t> numbers = {SkinImage};
  for (const int base : LanguageBases) {
    for (int i = 0; i < ButtonPictureCount; ++i) numbers.push_back(base + ButtonPictures + i);
  }
  return numbers;
}

const TVerb PackVerb = {"pack", "store an image pack (RCDATA 1) built from numbered PNGs",
                        PackUsage, PackOptions, Pack};
// The option table is empty because the output file is the third positional argument here.
const TVerb UnpackVerb = {
    "unpack", "list the image pack, or extract one image", UnpackUsage, {}, Unpack};
