#pragma once
// The embedded web browser, as a stand-in that never navigates: it holds a rectangle, a
// visibility, a ready state and a location, and raises its three events only when its owner's
// code (or a test) calls the Raise* methods. It is placed on a form's window without being one
// of the form's controls, so it takes no part in composition or hit testing.

#include <functional>

#include "TComponent.h"
#include "TRect.h"
#include "UnicodeString.h"

enum TReadyState {
  READYSTATE_UNINITIALIZED = 0,
  READYSTATE_LOADING = 1,
  READYSTATE_LOADED = 2,
  READYSTATE_INTERACTIVE = 3,
  READYSTATE_COMPLETE = 4
};

class TWebBrowser : public TComponent {
 public:
  using TDocumentCompleteEvent = std::function<void(TObject* sender, const UnicodeString& url)>;
  // `cancel` starts false; a handler sets it to refuse the navigation or the new window.
  using TBeforeNavigate2Event =
      std::function<void(TObject* sender, const UnicodeString& url, bool& cancel)>;
  using TNewWindow2Event = std::function<void(TObject* sender, bool& cancel)>;

  explicit TWebBrowser(TComponent* owner) : TComponent(owner) {}

  TRect BoundsRect() const { return FBounds; }
  void SetBoundsRect(const TRect& rect) { FBounds = rect; }
  bool Visible() const { return FVisible; }
  void Show() { FVisible = true; }
  void Hide() { FVisible = false; }
  TReadyState ReadyState() const { return FReadyState; }
  const UnicodeString& LocationURL() const { return FLocation; }

  // The events as a loaded document would raise them. RaiseDocumentComplete sets the ready
  // state and the location first; the other two return whether a handler cancelled.
  void RaiseDocumentComplete(const UnicodeString& url, TReadyState state) {
    FReadyState = state;
    FLocation = url;
    if (OnDocumentComplete) OnDocumentComplete(this, url);
  }
  bool RaiseBeforeNavigate2(const UnicodeString& url) {
    bool cancel = false;
    if (OnBeforeNavigate2) OnBeforeNavigate2(this, url, cancel);
    return cancel;
  }
  bool RaiseNewWindow2() {
    bool cancel = false;
    if (OnNewWindow2) OnNewWindow2(this, cancel);
    return cancel;
  }

  TDocumentCompleteEvent OnDocumentComplete;
  TBeforeNavigate2Event OnBeforeNavigate2;
  TNewWindow2Event OnNewWindow2;

 private:
  TRect FBounds;
  bool FVisible = true;
  TReadyState FReadyState = READYSTATE_UNINITIALIZED;
  UnicodeString FLocation;
};
