#pragma once
// The manifest of a launcher that holds the operator's keys (ManifestKey.h). After "files.xml"
// has arrived in the run's `manifestData`, "files.xml.sig" is fetched and checked over exactly
// those bytes before anything reads them (ManifestSignature.h); the manifest is then parsed as
// signed (every record with its SHA-256), and its version is held against the newest one this
// installation accepted (ManifestVersion.h), so that a genuine older manifest replayed by
// whoever answers for the server is refused too.

#include "Units/ManifestSet.h"

class TUpdateRun;

// True with `manifest` and `self` filled, after the manifest's version has been stored when
// it is newer than the stored one. False after a box: "Untrusted update" for a signature that
// is missing, is none or does not verify, for a manifest without its version or a record's
// SHA-256, and for an older version; "Unable to download..." for a signature request that
// failed on the way; status row 3 follows. Nothing is written then. Needs the run's
// `transferHandle`, reset after the manifest's transfer; leaves it reset.
bool ReadSignedManifest(TUpdateRun& run, ManifestSet& manifest, File& self);
