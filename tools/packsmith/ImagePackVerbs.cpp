#include "ImagePackVerbs.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "ImagePackWriter.h"
#include "TArguments.h"
#include "TLauncherBinary.h"
#include "Units/Pngpack.h"
#include "platform/ResourceContainer.h"
#include "vcl/TMemoryStream.h"
#include "vcl/TPngImage.h"

namespace {

const char PackUsage[] =
    "usage: packsmith pack <binary> NUMBER=FILE.png [NUMBER=FILE.png ...] [-o <out>]\n"
    "\n"
    "Builds an image pack from numbered PNG files and stores it in <binary> as resource\n"
    "RCDATA 1, replacing the pack that is there; every other resource stays. The pack is\n"
    "sealed with the SHA-1 digest of its content and scrambled with it, as the launcher\n"
    "expects. NUMBER is a signed 32-bit integer and may be given once: -1 is the skin, b+50\n"
    "to b+55 the Full check and Start pictures of language base b (0 and 100). Each FILE\n"
    "must be one complete PNG that the launcher can decode; it is stored as it is.\n"
    "\n"
    "  -o, --output <out>  write the result to <out> instead of editing <binary>\n"
    "  -h, --help          show this text\n"
    "\n"
    "example: packsmith pack launcher -1=skin.png 50=full-check-disabled.png ...\n";

const char UnpackUsage[] =
    "usage: packsmith unpack <binary>\n"
    "       packsmith unpack <binary> NUMBER OUT.png\n"
    "\n"
    "Checks the seal of the image pack in <binary> (resource RCDATA 1) and lists its\n"
    "records in pack order: number, reserved word, offset, PNG bytes and picture size. A\n"
    "number stored twice is marked where the launcher uses the later record. With NUMBER,\n"
    "writes the PNG that the launcher would show for that number to OUT.png, byte for byte.\n"
    "\n"
    "  -h, --help  show this text\n";

// The numbers the launcher asks its pack for.
const std::int32_t LauncherNumbers[] = {-1, 50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154, 155};

std::optional<std::int32_t> ParseNumber(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "NUMBER=FILE" with NUMBER a (possibly negative) decimal; anything else is not an image.
bool LooksLikeImage(const std::string& arg) {
  const std::size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  const std::string_view number(arg.data(), eq);
  const std::string_view digits = number.front() == '-' ? number.substr(1) : number;
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decodes the PNG stream at the start of `bytes` as the launcher does and returns its
// length; raises TToolError naming `what` when it does not decode.
std::size_t DecodePng(const std::uint8_t* bytes, std::size_t size, const std::string& what,
                      TPngImage& image) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes, static_cast<std::int64_t>(size));
  stream.SetPosition(0);
  try {
    image.LoadFromStream(stream);
  } catch (const EPngError& error) {
    throw TToolError(what + " is not a PNG the launcher can read: " + error.what());
  }
  return static_cast<std::size_t>(stream.Position());
}

std::size_t PngLength(const std::uint8_t* bytes, std::size_t size, const std::string& what) {
  TPngImage image;
  return DecodePng(bytes, size, what, image);
}

template <typename Body>
int RunVerb(const char* verb, const char* usage, Body body) {
  try {
    return body();
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "packsmith %s: %s\n\n%s", verb, error.what(), usage);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "packsmith %s: %s\n", verb, error.what());
    return 1;
  }
}

bool IsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "-h" || a == "--help"; });
}

int Pack(const std::vector<std::string>& args) {
  std::optional<std::string> binaryPath;
  std::optional<std::string> output;
  std::vector<std::pair<std::int32_t, std::string>> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (LooksLikeImage(arg)) {
      const std::size_t eq = arg.find('=');
      const auto number = ParseNumber(std::string_view(arg).substr(0, eq));
      if (!number) throw TUsageError("image number '" + arg.substr(0, eq) + "' is not 32-bit");
      if (eq + 1 == arg.size()) throw TUsageError("no file given for image " + arg.substr(0, eq));
      files.emplace_back(*number, arg.substr(eq + 1));
    } else if (arg == "-o" || arg == "--output") {
      if (output || i + 1 == args.size()) throw TUsageError(arg + " needs one value");
      output = args[++i];
    } else if (arg.starts_with("--output=")) {
      if (output) throw TUsageError("--output given twice");
      output = arg.substr(9);
    } else if (arg.starts_with('-') && arg != "-") {
      throw TUsageError("unknown option '" + arg + "'");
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
    if (!numbers.insert(number).second) {
      throw TUsageError("image " + std::to_string(number) + " is given twice");
    }
  }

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
    pack = SealPack(BuildPackContent(images));
  } catch (const std::length_error& error) {
    throw TToolError(error.what());
  }

  TLauncherBinary binary(*binaryPath);
  binary.Resources().Put(ResourceEntry{RT_RCDATA, std::uint16_t{1}, pack});
  binary.Save(output.value_or(*binaryPath));

  std::printf("packed %zu images (%zu bytes) into %s\n", images.size(), pack.size(),
              output.value_or(*binaryPath).c_str());
  std::string lacking;
  for (std::int32_t number : LauncherNumbers) {
    if (numbers.count(number) == 0) lacking += " " + std::to_string(number);
  }
  if (!lacking.empty()) {
    std::fprintf(stderr, "packsmith pack: note: the launcher also asks for images%s\n",
                 lacking.c_str());
  }
  return 0;
}

int Unpack(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.starts_with('-') && arg != "-" && !ParseNumber(arg)) {
      throw TUsageError("unknown option '" + arg + "'");
    }
  }
  if (args.size() != 1 && args.size() != 3) throw TUsageError("wrong number of arguments");
  const std::string& binaryPath = args[0];
  std::optional<std::int32_t> wanted;
  if (args.size() == 3) {
    wanted = ParseNumber(args[1]);
    if (!wanted) throw TUsageError("image number '" + args[1] + "' is not 32-bit");
  }

  const TLauncherBinary binary(binaryPath);
  const ResourceEntry* entry = binary.Resources().Find(RT_RCDATA, std::uint16_t{1});
  if (entry == nullptr) throw TToolError("'" + binaryPath + "' has no image pack (RCDATA 1)");
  TPngPack pack;
  if (!pack.LoadFromBytes(entry->data)) {
    throw TToolError("the image pack in '" + binaryPath +
                     "' is broken: its seal or its index does not check");
  }
  const std::vector<TEntry>& index = pack.Index();  // last record first
  const std::uint8_t* content = pack.Content().Memory();
  // Images are stored before the index, whose start is 12 bytes per record before the end.
  const std::size_t imageArea =
      static_cast<std::size_t>(pack.Content().Size()) - index.size() * TPngPack::EntrySize;

  if (wanted) {
    const auto found = std::find_if(index.begin(), index.end(),
                                    [&](const TEntry& e) { return e.Number == *wanted; });
    if (found == index.end()) {
      throw TToolError("the pack has no image " + std::to_string(*wanted));
    }
    const std::size_t length = PngLength(content + found->Offset, imageArea - found->Offset,
                                         "image " + std::to_string(*wanted));
    WriteFileAtomically(args[2], {content + found->Offset, content + found->Offset + length}, 0644);
    std::printf("image %d: %zu bytes written to %s\n", *wanted, length, args[2].c_str());
    return 0;
  }

  std::printf("%-12s %-10s %10s %10s  %s\n", "number", "reserved", "offset", "bytes", "picture");
  std::map<std::int32_t, std::size_t> used;  // number -> the record the launcher uses
  for (std::size_t i = 0; i < index.size(); ++i) used.emplace(index[i].Number, i);
  for (std::size_t i = index.size(); i-- > 0;) {
    const TEntry& e = index[i];
    std::string bytes = "-";
    std::string picture;
    try {
      TPngImage image;
      bytes = std::to_string(DecodePng(content + e.Offset, imageArea - e.Offset, "it", image));
      picture = std::to_string(image.Width()) + "x" + std::to_string(image.Height());
    } catch (const std::exception& error) {
      picture = std::string("undecodable: ") + error.what();
    }
    if (used[e.Number] != i) picture += " (unused: a later record has this number)";
    std::printf("%-12d 0x%08X %10u %10s  %s\n", e.Number, e.Reserved, e.Offset, bytes.c_str(),
                picture.c_str());
  }
  return 0;
}

}  // namespace

int PackVerb(const std::vector<std::string>& args) {
  if (IsHelp(args)) {
    std::fputs(PackUsage, stdout);
    return 0;
  }
  return RunVerb("pack", PackUsage, [&] { return Pack(args); });
}

int UnpackVerb(const std::vector<std::string>& args) {
  if (IsHelp(args)) {
    std::fputs(UnpackUsage, stdout);
    return 0;
  }
  return RunVerb("unpack", UnpackUsage, [&] { return Unpack(args); });
}
