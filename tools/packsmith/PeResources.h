#pragma once
// The resources of a Windows executable (PE32 or PE32+), read from and written back into its
// resource section, so that the program finds them with FindResourceW and LoadStringW.
//
// The resource section holds a tree of three levels (type, name, language); a name is an
// integer or a text, and texts are kept in upper case and sorted, because the system upper-cases
// the name it looks for and searches the sorted entries. String tables are blocks of 16 rows
// (block n + 1 holds rows 16n to 16n + 15, each a length and that many UTF-16 units); here every
// row is an RT_STRING entry of its own, as in the appended container, and rows are grouped into
// blocks again on writing. Every resource keeps its language; new ones get the neutral language.
//
// Writing lays the whole tree out anew. When the resource section is the image's last section
// it is rewritten in place; otherwise (a relocation section follows it, or there is none) a new
// last section takes the tree and the old one stays as unused bytes. Signed images are refused,
// since any change breaks the signature. Every offset and size of the image is checked against
// the bytes that are there before it is used; a bad image raises ResourceFormatError.

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/ResourceContainer.h"

// True when the bytes start like a PE image ("MZ" and a "PE\0\0" header where it says).
bool IsPortableExecutable(std::span<const std::uint8_t> image);

class TPeResources {
 public:
  // Raises ResourceFormatError for an image or resource tree that does not hold together, and
  // for a resource that has more than one language (editing would have to pick one).
  static TPeResources Read(std::span<const std::uint8_t> image);

  ResourceContainer& Resources() { return FResources; }
  const ResourceContainer& Resources() const { return FResources; }

  // The image with its resource section replaced by the current entries. Raises
  // ResourceFormatError when the image has no room for another section header, or for a text
  // name outside ASCII (the system's upper-casing of such names is not reproduced here).
  std::vector<std::uint8_t> Write(std::span<const std::uint8_t> image) const;

 private:
  ResourceContainer FResources;
  // The language of each resource read, by type and, for names, the name's description;
  // string rows by their block.
  std::map<std::pair<std::uint16_t, std::string>, std::uint16_t> FLanguages;
};
