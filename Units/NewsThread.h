#pragma once
// Fetches the operator's news feed on a thread of its own, beside the update run and
// independent of it: its own transfer handle, its own limits, and nothing shown when it fails.
//
// Lifecycle: created suspended by the window -> started -> Execute fetches the feed (at most
// MaxFeedBytes, redirects only to http or https, a time limit) and parses it -> when items came,
// hands them to `deliver` on the main thread (Synchronize) -> finished. A feed that cannot be
// fetched or read, or has no item, ends the thread without a call: no box, no status row, the
// panel stays as it was. Destroying the object stops a transfer under way and waits.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Units/NewsFeed.h"
#include "vcl/TThread.h"

struct NewsRequest {
  UnicodeString url;  // an http or https address; any other fetches nothing
  bool skipPeerCheck = false;
  bool skipHostCheck = false;
};

class TNewsThread : public TThread {
 public:
  using TDeliver = std::function<void(std::vector<FeedItem>)>;

  // `deliver` runs on the main thread; the window that owns this thread outlives every call.
  TNewsThread(NewsRequest request, TDeliver deliver);
  ~TNewsThread() override;

 protected:
  void Execute() override;

 private:
  NewsRequest FRequest;
  TDeliver FDeliver;
};

// The body of `request`'s reply, or nullopt when the address is no web address, the transfer
// failed or timed out, the server answered with a status of 400 or more, the body passed
// MaxFeedBytes, or `cancelled` became true while it ran.
std::optional<std::string> FetchFeed(const NewsRequest& request,
                                     const std::function<bool()>& cancelled);
