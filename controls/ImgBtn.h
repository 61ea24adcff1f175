#pragma once
// A picture button: an image control that shows one of four state pictures (up, mouse over,
// pressed, disabled) and can animate each of them from a vertical strip of frames.
//
// Frame strips: a state picture that animates is one PNG as wide as the control and
// FramesCount times as high. Band 0 holds frame 0 with the alpha that every frame shares;
// band k holds frame k XOR frame k-1 in the three colour bytes of each pixel, its alpha
// unused. Strips are cut once per picture change (and once more at the first tick after
// FramesCount changed); a tick only shows one ready frame. PNGs that are not 8-bit
// truecolour are cut on the 8-bit colour plane that decoding gives them (see TPngImage),
// where the XOR of the colours is exactly what the strip encodes.
//
// One frame index serves all four states, so a state change never restarts the animation.
//
// The button takes the base control's OnMouseEnter and OnMouseLeave events for itself: the
// form routes the pointer through MouseEnter/MouseLeave and must not assign those two.

#include <cstdint>
#include <memory>
#include <vector>

#include "vcl/TImage.h"
#include "vcl/TPicture.h"
#include "vcl/TTimer.h"

enum class TImgBtnState { Disabled = 0, Down = 1, Over = 2, Up = 3 };

class TImgBtn : public TImage {
 public:
  using TFrameList = std::vector<std::unique_ptr<TPicture>>;

  explicit TImgBtn(TComponent* owner);
  ~TImgBtn() override;

  // The button's own enabled flag; writing goes through SetEnabled.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) override;
  unsigned FramesCount() const { return FFramesCount; }
  void SetFramesCount(unsigned count);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned intervalMs);

  TPicture* OverPict() const { return FOverPict.get(); }
  TPicture* DownPict() const { return FDownPict.get(); }
  TPicture* UpPict() const { return FUpPict.get(); }
  TPicture* DisPict() const { return FDisPict.get(); }
  // Copy the picture into the state picture and cut that state's frames.
  void SetOverPict(const TPicture& picture);
  void SetDownPict(const TPicture& picture);
  void SetUpPict(const TPicture& picture);
  void SetDisPict(const TPicture& picture);

  TImgBtnState State() const { return FState; }
  unsigned CurrentFrame() const { return FCurrentFrame; }
  const TFrameList& Frames(TImgBtnState state) const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  // Change notice of the four state pictures: re-cuts the frames of the sender's state;
  // raises "Invalid picture!" for any other sender.
  void OnChange(TObject* sender);
  // The animation tick.
  void OnTimer(TObject* sender);

 protected:
  enum class TCut { Frames, Still, Mismatch };
  // Cuts `picture` into `frames` against the control's current size and FramesCount; tells
  // what came of it: frames, a still (or no PNG, or no picture), or the sizes box.
  TCut Preprocess(const TPicture* picture, TFrameList& frames);

 private:
  void PointerEnter(TObject* sender);
  void PointerLeave(TObject* sender);
  // Shows entry FCurrentFrame of `frames`, or the whole state picture when there are none.
  void ShowState(const TPicture& picture, const TFrameList& frames);
  TFrameList& FramesOf(TImgBtnState state);
  // Cuts all four strips again, against the control's current size, and sets FFramesReady.
  void CutAllStrips();
  // A state picture's setter: the copy's change notice cuts its frames; the picture given is
  // cut once more only when that showed the sizes box, since an equal picture cuts into
  // equal frames and only the box tells the two cuts apart.
  void SetStatePicture(TPicture& state, const TPicture& picture, TFrameList& frames);

  std::unique_ptr<TPicture> FOverPict;
  std::unique_ptr<TPicture> FDownPict;
  std::unique_ptr<TPicture> FUpPict;
  std::unique_ptr<TPicture> FDisPict;
  bool FPressed = false;
  bool FEnabled = true;
  bool FFramesReady = false;
  std::unique_ptr<TTimer> FTimer;
  unsigned FFramesCount = 1;
  unsigned FCurrentFrame = 0;
  unsigned FInterval = 1000;
  TFrameList FOverFrames;
  TFrameList FDownFrames;
  TFrameList FUpFrames;
  TFrameList FDisFrames;
  TImgBtnState FState = TImgBtnState::Up;
  TCut FLastCut = TCut::Still;  // of the last change notice
};
