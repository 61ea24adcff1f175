#pragma once
// A periodic tick on the main thread's event loop (platform/EventLoop.h). The platform timer
// runs while the timer is enabled, has a non-zero interval and an `OnTimer` handler, and is
// not being designed; any change of those restarts it. `Timer()` is the tick itself and may
// be called directly. Create timers on the main thread after InitEventLoop.

#include "TComponent.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned intervalMs);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent handler);
  // True while the platform timer is running.
  bool Running() const { return FRunning; }

  void Timer();

 private:
  void UpdateTimer();

  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  bool FRunning = false;
  int FTimerId = 0;
};
