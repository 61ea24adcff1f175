#include "FetchFiles.h"

#include <algorithm>
#include <set>
#include <string>

#include "Units/BoxText.h"
#include "Units/Bz2Compress.h"
#include "Units/Retry.h"
#include "Units/Settings.h"
#include "Units/StatusRow.h"
#include "Units/Transfer.h"
#include "Units/UpdateRun.h"
#include "platform/CurlAndBzip2.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "vcl/Exception.h"

namespace {

// `bytes` escaped as libcurl does it: all but ASCII letters, digits and "-._~" as %XX.
std::string Escape(CURL* handle, const std::string& bytes) {
  std::string escaped;
  if (bytes.empty()) return escaped;  // a length of 0 would make libcurl use strlen
  std::size_t at = 0;
  // curl_easy_escape takes an int length; a longer text goes in pieces.
  constexpr std::size_t Piece = 1 << 30;
  do {
    const std::size_t length = std::min(Piece, bytes.size() - at);
    char* text = curl_easy_escape(handle, bytes.data() + at, static_cast<int>(length));
    if (text == nullptr) throw Exception(u"Out of memory");
    escaped += text;
    curl_free(text);
    at += length;
  } while (at < bytes.size());
  return escaped;
}

// baseUrl, the path with "/" for "\" escaped, ".bz2"; every "%2F" of the URL back to "/".
std::string SingleFileUrl(CURL* handle, const TUpdateRun& run, const File& record) {
  UnicodeString path = record.path;
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  std::string url =
      UnicodeToUtf8(run.Settings().baseUrl) + Escape(handle, PathToUtf8(path)) + ".bz2";
  std::string result;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url.compare(i, 3, "%2F") == 0) {
      result += '/';
      i += 2;
    } else {
      result += url[i];
    }
  }
  return result;
}

void ShowUnableBox(const UnicodeString& text) {
  MessageBox(nullptr, text, u"Unable to download...", MB_ICONERROR);
}

// The record's path and what failed with its transfer, the lines of one box.
UnicodeString FailureText(const File& record, const UnicodeString& cause) {
  const UnicodeString path = BoxText(record.path);
  return cause.empty() ? path : path + u"\n" + cause;
}

// A download that failed: the unfinished file removed, the finished ones in place, the box,
// row 3.
bool DownloadFailed(TUpdateRun& run, const UnicodeString& text) {
  run.Writer().RestartRecord();
  run.Writer().WaitForFiles();
  run.SetStatusTag(RowCouldNotUpdate);
  ShowUnableBox(text);
  run.ShowStatus(RowCouldNotUpdate);
  return false;
}

// Whether a failed transfer is tried again: a transient cause, retries left, and a wait that
// was not cut short by a stop request. After the wait the record is shown again.
bool TryAgain(TUpdateRun& run, int attempt, CURLcode result, bool complete) {
  if (attempt >= run.Settings().retries || !IsTransientFailure(result, run.reply, complete))
    return false;
  if (!WaitBeforeRetry(run, attempt + 1)) return false;
  run.ShowDownloading(*run.Writer().Current());
  return true;
}

// One large file with a handle of its own. True when its stream arrived in full and its
// file is in place. A download that an earlier run left goes on from its last complete
// block; a transfer that stops part-way is tried again with a Range request from the
// compressed bytes already taken, into the same decoder and digest.
bool FetchSingle(TUpdateRun& run) {
  TStreamWriter& writer = run.Writer();
  const File& record = *writer.Current();
  writer.BeginTransfer(&record);
  writer.ResumeRecord();
  for (int attempt = 0;; ++attempt) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return DownloadFailed(run, FailureText(record, u""));
    CURLcode result = CURLE_OK;
    std::string url;
    try {
      url = SingleFileUrl(handle, run, record);
      run.resumeFrom = writer.RecordTaken();
      SetLargeFileRequestOptions(handle, run, url);
      result = PerformTransfer(handle, run);
    } catch (...) {
      curl_easy_cleanup(handle);
      throw;
    }
    curl_easy_cleanup(handle);
    run.resumeFrom = 0;
    // A reply that ends without completing the stream (an empty or short body with a
    // success status) has not delivered the file.
    if (writer.TransferComplete()) return true;
    if (TryAgain(run, attempt, result, false)) continue;
    if (run.StopRequested()) return false;
    // A text page in place of the stream is shown as clean text.
    const UnicodeString cause =
        result == CURLE_WRITE_ERROR && writer.Status() == BZ_DATA_ERROR_MAGIC
            ? BoxText(writer.ServerReply())
            : TransferFailureText(result, run.reply, url);
    return DownloadFailed(run, FailureText(record, cause));
  }
}

// The directory part of `path`: everything up to and including its last backslash.
UnicodeString DirectoryPart(const UnicodeString& path) {
  const auto slash = path.rfind(u'\\');
  return slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash + 1);
}

// `folder` and every missing parent; false with the last error set.
bool ForceDirectories(const UnicodeString& folder) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != u'/' && folder[i] != u'\\') continue;
    const UnicodeString name = folder.substr(0, i);
    if (DirectoryExists(name)) continue;
    if (!CreateDirectory(name) && !DirectoryExists(name)) return false;
  }
  return true;
}

// The game executable's folder: the launcher's folder and the folder part of `gamePath`.
void MakeGameDirectory(const TUpdateRun& run) {
  UnicodeString gameFolder = LauncherFolder();
  const UnicodeString& gamePath = run.Settings().gamePath;
  const auto cut = gamePath.find_last_of(u"\\/:");
  if (cut != UnicodeString::npos) gameFolder += gamePath.substr(0, cut + 1);
  if (gameFolder.empty() || ForceDirectories(gameFolder)) return;
  MessageBox(nullptr, u"Nie utworzono dla run_custom", u"", MB_ICONERROR);
}

// The item list of the records from `first` to `last`: each path in UTF-8 with ".bz2",
// separated by "*".
std::string ItemList(const File* first, const File* last) {
  std::string items;
  for (const File* record = first; record <= last; ++record) {
    if (record != first) items += '*';
    items += PathToUtf8(record->path) + ".bz2";
  }
  return items;
}

// The box text of a batch that failed: a "Missing" reply of download.php names the item and
// adds the case-sensitivity hint; any other text reply is shown as clean text; a failed
// transfer names the record and its cause.
UnicodeString BatchFailureText(TUpdateRun& run, CURLcode result, const std::string& url) {
  const TStreamWriter& writer = run.Writer();
  if (result == CURLE_WRITE_ERROR && writer.Status() == BZ_DATA_ERROR_MAGIC) {
    UnicodeString reply = writer.ServerReply();
    if (reply.rfind(u"Missing", 0) != 0) return BoxText(reply);
    // "Missing " and the item: the path without its ".bz2".
    reply = reply.size() > 8 ? reply.substr(8) : UnicodeString();
    reply.resize(reply.size() > 4 ? reply.size() - 4 : 0);
    return BoxText(reply) + u"\n" + run.Row(RowCaseSensitive);
  }
  return FailureText(*writer.Current(), TransferFailureText(result, run.reply, url));
}

// The batch phase: every record from the writer's current one on, in batches. Ends the call.
bool FetchBatches(TUpdateRun& run, std::vector<File>& workList) {
  TStreamWriter& writer = run.Writer();
  SetBatchRequestOptions(run);
  const std::string url = UnicodeToUtf8(run.Settings().baseUrl) + "download.php";
  const std::size_t n = workList.size();
  UnicodeString lastRetried;
  std::size_t i = static_cast<std::size_t>(writer.Current() - workList.data());
  std::uint32_t sum = 0;  // the low 32 bits of each size, as the batch limit counts them
  std::string body;
  for (;;) {
    if (i + 1 >= n) {
      run.ShowStatus(RowDownloadComplete);
      return true;
    }
    sum += static_cast<std::uint32_t>(workList[i].size);
    if (sum <= BatchSizeThreshold && i != n - 2) {
      ++i;
      continue;
    }
    sum = 0;

    // The batch ends with record i. A batch that fails for a transient cause goes on from
    // its first unfinished item, which starts again from its first byte.
    const File* last = &workList[i];
    std::size_t next = i + 1;
    for (int attempt = 0;; ++attempt) {
      const std::string items = ItemList(writer.Current(), last);
      const std::string list = Bz2Compress(items.data(), items.size(), 9, 0, 0);
      body = "files=" + Escape(run.transferHandle, list);
      curl_easy_setopt(run.transferHandle, CURLOPT_POSTFIELDS, body.c_str());
      writer.BeginTransfer(last);
      const CURLcode result = PerformTransfer(run.transferHandle, run);
      // Bytes after the last item (a trailing line end) do not fail a batch whose every item
      // arrived; a reply that ended early without an error (items left out) has not
      // delivered it.
      if (writer.TransferComplete()) break;
      if (result == CURLE_WRITE_ERROR && writer.Status() == BZ_DATA_ERROR_MAGIC &&
          writer.Current()->path != lastRetried) {
        // A text reply in place of a file's data: one new batch from that file on.
        lastRetried = writer.Current()->path;
        next = static_cast<std::size_t>(writer.Current() - workList.data());
        break;
      }
      if (TryAgain(run, attempt, result, false)) {
        writer.RestartRecord();
        continue;
      }
      if (run.StopRequested()) return false;
      return DownloadFailed(run, BatchFailureText(run, result, url));
    }
    i = next;
  }
}

}  // namespace

void MakeDirectories(const std::vector<File>& workList) {
  // Plain code-unit order: a name sorts before every longer name it begins, so parents
  // come first.
  std::set<UnicodeString> names;
  for (const File& record : workList) {
    const UnicodeString folder = DirectoryPart(record.path);
    for (std::size_t at = folder.find(u'\\'); at != UnicodeString::npos;
         at = folder.find(u'\\', at + 1)) {
      if (at > 0) names.insert(folder.substr(0, at));
    }
  }
  for (const UnicodeString& name : names) {
    if (DirectoryExists(name)) continue;
    if (!CreateDirectory(name)) {
      ShowErrorCodeBox(BoxText(name), GetLastError(), MB_OK);
      // Nothing below this folder could be written; the run cannot go on.
      ExitProcess(1);
    }
  }
}

bool FetchFiles(TUpdateRun& run, std::vector<File>& workList) {
  MakeDirectories(workList);
  if (workList.empty()) {
    run.ShowStatus(RowUpToDate);
    return true;
  }
  MakeGameDirectory(run);
  run.SetTaskbarState(TBPF_NORMAL);
  run.Writer().Begin(workList.data());
  run.fields.SetTotalPosition(0).SetTotalMax(run.expected);
  run.Apply();
  run.startCounter = QueryPerformanceCounter();

  while (run.Writer().Current()->size > LargeFileThreshold) {
    if (!FetchSingle(run)) return false;
  }
  return FetchBatches(run, workList);
}
