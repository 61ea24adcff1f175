/*
 * Decides whether a downloaded manifest may be used: the signature is fetched, checked against the
 * manifest's bytes, and only then are the bytes parsed and the version compared with the accepted
 * one. Each step returns false to stop the chain, and the caller's manifest and self are filled at
 * the very end.
 */
#include "SignedManifest.h"

#include <string>
#include <string_view>

#include "Units/Manifest.h"
#include "Units/ManifestSignature.h"
#include "Units/ManifestVersion.h"
#include "Units/Settings.h"
#include "Units/StatusRow.h"
#include "Units/Transfer.h"
#include "Units/UpdateRun.h"

namespace {

// Returns false in every case, so that a check can report and give up in one statement.
bool Refuse(TUpdateRun& run, const UnicodeString& reason) {
  run.SetStatusTag(RowCouldNotUpdate);
  ShowUntrustedAnswer(reason);
  run.ShowStatus(RowCouldNotUpdate);
  return false;
}

// The signature's reply into the run's `signatureData`; false after the box.
bool FetchSignature(TUpdateRun& run) {
  // Replaces the manifest's address in the run, so later messages built from `run.url` name the
  // signature file.
  run.url = UnicodeToUtf8(run.Settings().baseUrl) + SignatureFileName;
  run.signatureData.clear();
  SetSignatureRequestOptions(run);
  const CURLcode result = PerformTransfer(run.transferHandle, run);
  long status = 0;
  curl_easy_getinfo(run.transferHandle, CURLINFO_RESPONSE_CODE, &status);
  // Done before any result is examined, so every way out leaves the handle without this request's
  // options.
  curl_easy_reset(run.transferHandle);
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    return Refuse(run, Utf8ToUnicode(run.url) + u" could not be fetched (HTTP status " +
                           IntToStr(static_cast<std::int64_t>(status)) + u").");
  }
  // More bytes than MaxSignatures signatures can fill means the answer is something else, such as
  // a web page; any other write error counts as a failed download below.
  if (result == CURLE_WRITE_ERROR && run.signatureData.size() > MaxSignatures * SignatureLength) {
    return Refuse(run, Utf8ToUnicode(run.url) + u" holds no signature.");
  }
  if (result != CURLE_OK) {
    run.ReportManifestFailure(u"Could not download the signature of the list of files from " +
                              Utf8ToUnicode(run.url) + u"\n" +
                              Utf8ToUnicode(curl_easy_strerror(result)));
    return false;
  }
  return true;
}

}  // namespace

bool ReadSignedManifest(TUpdateRun& run, ManifestSet& manifest, File& self) {
  if (!FetchSignature(run)) return false;
  // A view, not a copy: `manifestData` must stay unchanged until the parse is over, so that the
  // bytes parsed are the bytes verified.
  const std::string_view body(reinterpret_cast<const char*>(run.manifestData->Memory()),
                              static_cast<std::size_t>(run.manifestData->Size()));
  switch (CheckManifestSignature(body, run.signatureData, run.Settings().manifestKeys.keys)) {
    case SignatureCheck::Signed: break;
    case SignatureCheck::NotASignature:
      return Refuse(run, Utf8ToUnicode(run.url) + u" holds no signature.");
    case SignatureCheck::NotSigned:
      return Refuse(run, u"files.xml is not signed by a key this launcher holds.");
  }

  // Parsed into locals, so a refusal further down leaves the caller's objects as they were.
  ManifestSet parsed;
  File parsedSelf;
  std::uint64_t version = 0;
  if (!ParseSignedManifest(body, parsed, parsedSelf, version)) {
    run.ShowStatus(RowCouldNotUpdate);
    return false;
  }
  const UnicodeString versionPath = ManifestVersionPath(LauncherFolder(), run.Settings().gamePath);
  const std::uint64_t accepted = ReadManifestVersion(versionPath);
  // An equal version passes, so the same manifest can be read on every run: with 7 accepted, 6 is
  // refused while 7 and 8 go on.
  if (version < accepted) {
    return Refuse(run, u"files.xml is version " + Utf8ToUnicode(std::to_string(version)) +
                           u", older than version " + Utf8ToUnicode(std::to_string(accepted)) +
                           u" accepted before.");
  }
  // Comes after all checks; a version stored from an unverified manifest could make every later
  // genuine one look too old.
  StoreManifestVersion(versionPath, accepted, version);
  manifest.swap(parsed);
  self = std::move(parsedSelf);
  return true;
}
