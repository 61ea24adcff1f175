#include "FetchFiles.h"

#include <algorithm>
#include <set>
#include <string>

#include "Units/Bz2Compress.h"
#include "Units/DownloaderThread.h"
#include "Units/Settings.h"
#include "Units/Transfer.h"
#include "platform/CurlAndBzip2.h"
#include "platform/FileApi.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"
#include "vcl/Exception.h"
#include "vcl/TApplication.h"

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
std::string SingleFileUrl(CURL* handle, const TDownloaderThread& thread, const File& record) {
  UnicodeString path = record.path;
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  std::string url =
      UnicodeToUtf8(thread.settings.baseUrl) + Escape(handle, PathToUtf8(path)) + ".bz2";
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

// The failure of a single request: the open file closed, box with the path, row 3.
bool SingleRequestFailed(TDownloaderThread& thread) {
  thread.outFile.Close();
  thread.SetStatusTag(RowCouldNotUpdate);
  ShowUnableBox(thread.current->path);
  thread.ShowStatus(RowCouldNotUpdate);
  return false;
}

// One large file with a handle of its own. True when its stream arrived in full.
bool FetchSingle(TDownloaderThread& thread) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return SingleRequestFailed(thread);
  const File* before = thread.current;
  CURLcode result = CURLE_OK;
  try {
    const std::string url = SingleFileUrl(handle, thread, *thread.current);
    SetLargeFileRequestOptions(handle, &thread, url);
    result = PerformTransfer(handle, &thread);
  } catch (...) {
    curl_easy_cleanup(handle);
    throw;
  }
  curl_easy_cleanup(handle);
  // A reply that ends without completing the stream (an empty or short body with a
  // success status) leaves `current` where it was: the file did not arrive.
  if (result != CURLE_OK || thread.current == before) return SingleRequestFailed(thread);
  return true;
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
void MakeGameDirectory(const TDownloaderThread& thread) {
  UnicodeString gameFolder = LauncherFolder();
  const UnicodeString& gamePath = thread.settings.gamePath;
  const auto cut = gamePath.find_last_of(u"\\/:");
  if (cut != UnicodeString::npos) gameFolder += gamePath.substr(0, cut + 1);
  if (gameFolder.empty() || ForceDirectories(gameFolder)) return;
  MessageBox(nullptr, u"Nie utworzono dla run_custom", u"", MB_ICONERROR);
}

// The batch phase: every record from `current` on, in batches. Ends the call.
bool FetchBatches(TDownloaderThread& thread, std::vector<File>& workList) {
  SetBatchRequestOptions(&thread);
  const std::size_t n = workList.size();
  UnicodeString lastRetried;
  std::size_t i = static_cast<std::size_t>(thread.current - workList.data());
  std::uint32_t sum = 0;  // the low 32 bits of each size, as the batch limit counts them
  std::string items;
  std::string body;
  for (;;) {
    if (i + 1 >= n) {
      thread.ShowStatus(RowDownloadComplete);
      return true;
    }
    sum += static_cast<std::uint32_t>(workList[i].size);
    items += PathToUtf8(workList[i].path) + ".bz2*";
    if (sum <= BatchSizeThreshold && i != n - 2) {
      ++i;
      continue;
    }

    items.pop_back();
    const std::string list = Bz2Compress(items.data(), items.size(), 9, 0, 0);
    body = "files=" + Escape(transferHandle, list);
    curl_easy_setopt(transferHandle, CURLOPT_POSTFIELDS, body.c_str());
    const CURLcode result = PerformTransfer(transferHandle, &thread);
    sum = 0;
    items.clear();

    // A reply that ended early without an error (items left out) has not delivered the
    // batch: later batches would otherwise be written into the wrong files, and the phase
    // would report files as fetched that never arrived.
    if (result == CURLE_OK && thread.current == &workList[i + 1]) {
      ++i;
      continue;
    }
    if (result != CURLE_OK && thread.bzStatus == BZ_DATA_ERROR_MAGIC &&
        thread.current->path != lastRetried) {
      // A text reply in place of a file's data: one new batch from that file on.
      lastRetried = thread.current->path;
      i = static_cast<std::size_t>(thread.current - workList.data());
      continue;
    }

    thread.outFile.Close();
    thread.SetStatusTag(RowCouldNotUpdate);
    if (serverReply.rfind(u"Missing", 0) == 0) {
      // "Missing " and the item: the path without its ".bz2".
      serverReply = serverReply.size() > 8 ? serverReply.substr(8) : UnicodeString();
      serverReply.resize(serverReply.size() > 4 ? serverReply.size() - 4 : 0);
    }
    ShowUnableBox(serverReply + u"\n" + thread.Row(RowCaseSensitive));
    thread.ShowStatus(RowCouldNotUpdate);
    return false;
  }
}

}  // namespace

void MakeDirectories(TDownloaderThread* /*thread*/, const std::vector<File>& workList) {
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
      MessageBox(nullptr, name, IntToStr(GetLastError()), MB_OK);
      // Nothing below this folder could be written; the run cannot go on.
      ExitProcess(1);
    }
  }
}

bool FetchFiles(TDownloaderThread* thread, std::vector<File>& workList) {
  MakeDirectories(thread, workList);
  if (workList.empty()) {
    thread->ShowStatus(RowUpToDate);
    return true;
  }
  MakeGameDirectory(*thread);
  if (thread->taskbar != nullptr && *thread->taskbar != nullptr) {
    (*thread->taskbar)->SetProgressState(Application->MainFormHandle(), TBPF_NORMAL);
  }
  thread->current = workList.data();
  thread->received = 0;
  thread->fields.SetTotalPosition(0).SetTotalMax(thread->expected);
  thread->Apply();
  thread->startCounter = QueryPerformanceCounter();

  while (thread->current->size > LargeFileThreshold) {
    if (!FetchSingle(*thread)) return false;
  }
  return FetchBatches(*thread, workList);
}
