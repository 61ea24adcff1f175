#pragma once
// The server's manifest "files.xml": one XML document whose root element lists the files of
// the installation, optionally preceded by the launcher's own entry ("self").
//
// A manifest is taken whole or not at all: the set and the self record are only replaced
// after every entry has been read and checked, so a refused manifest leaves both as they
// were. Refusals that the user sees as a box ("Error in XML file!") return false, among them
// an ordinary entry whose hash is not 32 hexadecimal digits; a bad self hash ("Invalid
// hash: ") or a bad stamp (EConvertError) is thrown for the update run to report.

#include <cstdint>
#include <string_view>

#include "Units/ManifestSet.h"
#include "vcl/TStream.h"

// Parses a manifest body. On success `manifest` holds the ordinary entries (the first of
// case-equal paths wins) and `self` the self entry, or the default record when there is none.
bool ParseManifest(std::string_view body, ManifestSet& manifest, File& self);
// The same for the bytes of `body` from its position to its end.
bool ParseManifest(TStream& body, ManifestSet& manifest, File& self);

// A manifest whose signature has been checked (ManifestSignature.h), parsed as above with
// two more rules: the root element carries "version", a decimal unsigned 64-bit number that
// goes to `version`, and every entry, the self entry included, carries "sha256", the 64
// hexadecimal digits of the SHA-256 of the file's content, which goes to the record. A root
// or an entry without them is refused with the untrusted-answer box, false.
bool ParseSignedManifest(std::string_view body, ManifestSet& manifest, File& self,
                         std::uint64_t& version);

// True when a manifest path stays inside the installation folder: no drive ("C:"), no
// leading separator and no ".." component. Both separators count, because the file layer
// turns backslashes into slashes and a slash already separates on POSIX.
bool IsInstallationPath(const UnicodeString& path);

// The stamp text of a manifest entry: the hexadecimal digits of the double's 64-bit pattern.
// Raises EConvertError "'0x<text>' is not a valid integer value" when the text is empty,
// holds anything but hexadecimal digits, or does not fit in 64 bits.
double StampFromText(std::string_view text);
