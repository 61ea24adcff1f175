#include "UpdateSelf.h"

#include "Units/BoxText.h"
#include "Units/ContentDigest.h"
#include "Units/Manifest.h"
#include "Units/Retry.h"
#include "Units/Settings.h"
#include "Units/StatusRow.h"
#include "Units/Transfer.h"
#include "Units/UpdateRun.h"
#include "Units/UpdateScript.h"
#include "platform/MessageBox.h"
#include "platform/ProcessStart.h"
#include "platform/SystemInfo.h"
#include "vcl/BidiLine.h"
#include "vcl/TApplication.h"
#include "vcl/TFileStream.h"

#include "platform/CurlAndBzip2.h"

namespace {

// "<self path>.bz2" with "/" for every backslash, percent-escaped as a whole, so a folder
// separator travels as "%2F".
std::string SelfUrl(CURL* handle, const UnicodeString& baseUrl, const UnicodeString& path) {
  UnicodeString slashed = path;
  for (char16_t& c : slashed) {
    if (c == u'\\') c = u'/';
  }
  const std::string plain = PathToUtf8(slashed) + ".bz2";
  char* escaped = curl_easy_escape(handle, plain.data(), static_cast<int>(plain.size()));
  std::string url = UnicodeToUtf8(baseUrl);
  if (escaped != nullptr) {
    url += escaped;
    curl_free(escaped);
  }
  return url;
}

// A self-update that did not happen: status Tag 3, the box with the self path (and what
// failed), row 3.
void ReportFailure(TUpdateRun& run, const UnicodeString& path, const UnicodeString& cause = {}) {
  run.SetStatusTag(RowCouldNotUpdate);
  const UnicodeString text = cause.empty() ? BoxText(path) : BoxText(path) + u"\n" + cause;
  MessageBox(nullptr, text, u"Unable to download...", MB_ICONERROR);
  run.fields.SetStatusText(run.Row(RowCouldNotUpdate));
  run.Apply();
}

}  // namespace

bool IsSelfUpdatePath(const UnicodeString& path) {
  if (path.empty() || !IsInstallationPath(path)) return false;
  for (const char16_t c : path) {
    if (c == u'"' || c == u'%' || c < 0x20) return false;
  }
  return true;
}

int UpdateSelf(TUpdateRun& run, const File& self) {
  // A launcher whose own file cannot be hashed (FileHasDigests has said why) counts as
  // changed.
  if (FileHasDigests(Application->ExeName(), self)) return 0;

  // The path goes into the update script and names the program it starts: refused before
  // anything is fetched when it could leave the folder or be misread there.
  if (!IsSelfUpdatePath(self.path)) {
    ReportFailure(run, self.path);
    return -1;
  }

  run.SetStatusTag(-RowDownloading);
  run.fields.SetStatusText(run.Row(RowDownloading) + IsolateLeftToRight(self.path));
  run.Apply();

  std::vector<File> workList{self, File()};
  TStreamWriter& writer = run.Writer();
  writer.Begin(workList.data());  // the first data opens the new launcher's file
  run.expected = static_cast<std::uint64_t>(self.size);
  run.url = SelfUrl(run.transferHandle, run.Settings().baseUrl, self.path);

  CURLcode result = CURLE_OK;
  try {
    for (int attempt = 0;; ++attempt) {
      SetSelfRequestOptions(run);
      run.startCounter = QueryPerformanceCounter();
      result = PerformTransfer(run.transferHandle, run);
      curl_easy_reset(run.transferHandle);
      if (writer.TransferComplete()) break;
      // Tried again from its first byte: the launcher is small.
      writer.RestartRecord();
      if (attempt >= run.Settings().retries || !IsTransientFailure(result, run.reply, false) ||
          !WaitBeforeRetry(run, attempt + 1)) {
        break;
      }
      run.ShowDownloading(self);
    }
  } catch (...) {
    writer.End();
    throw;
  }
  const bool complete = writer.TransferComplete();
  writer.End();
  // The stream writer chose this name for the first record of its list.
  const bool besideLauncher = self.path == LauncherFileName();
  const UnicodeString newFile = besideLauncher ? self.path + u".new" : self.path;
  // A new launcher beside this one that does not pass its check again is removed, so that
  // nothing but a checked launcher is ever left under that name.
  const auto fail = [&](const UnicodeString& cause) {
    if (besideLauncher) DeleteFile(newFile);
    ReportFailure(run, self.path, cause);
    return -1;
  };
  if (!complete) return fail(TransferFailureText(result, run.reply, run.url));

  run.ReleaseTransferHandle();

  // Checked again as a whole, by both digests when the entry is signed.
  if (!FileHasDigests(newFile, self)) return fail({});

  const UnicodeString folder = LauncherFolder();
  UpdateScriptInput input;
  input.launcherProcessId = GetCurrentProcessId();
  input.launcherFileName = LauncherFileName();
  input.selfPath = self.path;
  input.launcherMode = FileModeBits(Application->ExeName());
  // Only the file this transfer wrote and checked is put in place: a "<path>.new" left by
  // an earlier attempt, beside a launcher running under another name, is never moved.
  input.renameNewFile = besideLauncher && FileExists(folder + self.path + u".new");
#if defined(_WIN32)
  const std::string script = BuildUpdateBatch(input);
#else
  const std::string script = BuildUpdateScript(input);
#endif
  const UnicodeString scriptPath = folder + UpdateScriptName;
  {
    TFileStream stream(scriptPath, fmCreate);
    stream.WriteBuffer(script.data(), static_cast<std::int64_t>(script.size()));
  }

  if (!StartUpdateScript(scriptPath, folder)) {
    const unsigned error = GetLastError();
    DeleteFile(scriptPath);
    ShowErrorCodeBox(u"Unable to start " + scriptPath, error, MB_ICONERROR);
    run.SetStatusTag(RowCouldNotUpdate);
    run.fields.SetStatusText(run.Row(RowCouldNotUpdate));
    run.Apply();
    return -1;
  }
  Application->Terminate();
  return 1;
}
