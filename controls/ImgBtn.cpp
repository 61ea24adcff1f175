/*
 * Shows one of four state pictures on an image control and steps it through frames cut from a
 * vertical strip. Changing a state picture fires its notice into OnChange, where Preprocess fills
 * that state's frame list; the timer tick and the mouse handlers then choose what to show through
 * ShowState, using the shared FCurrentFrame. Cutting depends on the control's size and
 * FFramesCount at that moment, so the tick cuts all four strips again while FFramesReady is false.
 * FState tells the tick which list to use, and FPressed holds off the hover looks during a press.
 */
#include "ImgBtn.h"

#include <cstring>
#include <utility>

#include "platform/MessageBox.h"
#include "vcl/Exception.h"
#include "vcl/TPngImage.h"
#include "vcl/UnicodeString.h"

namespace {

// dest[i] = a[i] ^ b[i] for `count` bytes, eight at a time.
void XorBytes(std::uint8_t* dest, const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  // Words go through memcpy because a pixel row need not start on an eight-byte boundary. The
  // second loop takes what is left: 30 bytes are three words and six single bytes.
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dest + i, &x, 8);
  }
  for (; i < count; ++i) dest[i] = a[i] ^ b[i];
}

}  // namespace

TImgBtn::TImgBtn(TComponent* owner)
    : TImage(owner),
      FOverPict(std::make_unique<TPicture>()),
      FDownPict(std::make_unique<TPicture>()),
      FUpPict(std::make_unique<TPicture>()),
      FDisPict(std::make_unique<TPicture>()),
      FTimer(std::make_unique<TTimer>(nullptr)) {
  for (TPicture* picture : {FOverPict.get(), FDownPict.get(), FUpPict.get(), FDisPict.get()}) {
    picture->OnChange = [this](TObject* sender) { OnChange(sender); };
  }
  OnMouseEnter = [this](TObject* sender) { PointerEnter(sender); };
  OnMouseLeave = [this](TObject* sender) { PointerLeave(sender); };
  // The timer has no owner to take its design state from, so the owner's csDesigning bit is handed
  // over here; the other state bits are left out.
  const bool designing = owner != nullptr && (owner->ComponentState() & csDesigning) != 0;
  FTimer->SetComponentState(designing ? unsigned{csDesigning} : 0u);
  FTimer->SetInterval(FInterval);
  FTimer->SetOnTimer([this](TObject* sender) { OnTimer(sender); });
}

TImgBtn::~TImgBtn() {
  // Stopped before the lists are emptied, so that no tick looks for a frame during teardown.
  FTimer->SetEnabled(false);
  FOverFrames.clear();
  FDownFrames.clear();
  FUpFrames.clear();
  FDisFrames.clear();
}

void TImgBtn::SetEnabled(bool enabled) {
  // The whole state picture shown below resizes an AutoSize control to the strip; cut
  // against the frame size first, as the first tick would have done had it come earlier. A
  // picture of the control's size (a still) resizes nothing and leaves the cut to the tick.
  const TPicture& shown = enabled ? *FUpPict : *FDisPict;
  // Example: a 100x30 AutoSize control given a 100x120 strip would grow to 100x120, and Preprocess
  // would then take the strip for a still because the sizes agree.
  if (!FFramesReady && AutoSize() && (shown.Width() != Width() || shown.Height() != Height())) {
    CutAllStrips();
  }
  // Both branches show the whole state picture, not a frame; a later tick puts the current frame
  // in its place if the state has any.
  if (enabled) {
    Picture()->Assign(*FUpPict);
    FState = TImgBtnState::Up;
  } else {
    Picture()->Assign(*FDisPict);
    FState = TImgBtnState::Disabled;
  }
  Invalidate();
  TImage::SetEnabled(enabled);
  FEnabled = enabled;
}

void TImgBtn::SetFramesCount(unsigned count) {
  FCurrentFrame = 0;
  // Zero is stored as one, which keeps the modulo in OnTimer defined.
  if (count == 0) {
    FFramesCount = 1;
    return;
  }
  FFramesCount = count;
  FFramesReady = false;
}

void TImgBtn::SetInterval(unsigned intervalMs) {
  FInterval = intervalMs;
  FTimer->SetInterval(intervalMs);
}

void TImgBtn::SetStatePicture(TPicture& state, const TPicture& picture, TFrameList& frames) {
  // Assign raises the change notice, and OnChange stores its result in FLastCut, so the test below
  // must come after it.
  state.Assign(picture);
  if (FLastCut == TCut::Mismatch) Preprocess(&picture, frames);
}

void TImgBtn::SetOverPict(const TPicture& picture) {
  SetStatePicture(*FOverPict, picture, FOverFrames);
}

void TImgBtn::SetDownPict(const TPicture& picture) {
  SetStatePicture(*FDownPict, picture, FDownFrames);
}

void TImgBtn::SetUpPict(const TPicture& picture) { SetStatePicture(*FUpPict, picture, FUpFrames); }

void TImgBtn::SetDisPict(const TPicture& picture) {
  SetStatePicture(*FDisPict, picture, FDisFrames);
}

const TImgBtn::TFrameList& TImgBtn::Frames(TImgBtnState state) const {
  // The cast only reuses the switch in FramesOf; the list goes out as const again.
  return const_cast<TImgBtn*>(this)->FramesOf(state);
}

TImgBtn::TFrameList& TImgBtn::FramesOf(TImgBtnState state) {
  switch (state) {
    case TImgBtnState::Disabled: return FDisFrames;
    case TImgBtnState::Down: return FDownFrames;
    case TImgBtnState::Over: return FOverFrames;
    case TImgBtnState::Up: break;
  }
  return FUpFrames;
}

TImgBtn::TCut TImgBtn::Preprocess(const TPicture* picture, TFrameList& frames) {
  // Emptied first, so each early return leaves no frames and ShowState falls back to the whole
  // picture.
  frames.clear();
  if (picture == nullptr) return TCut::Still;
  const int w = Width();
  const int h = Height();
  // Tested before the strip height, so a still of the control's size brings up no sizes box,
  // whatever FFramesCount is.
  if (picture->Width() == w && picture->Height() == h) return TCut::Still;
  const TPngImage* strip = picture->Png();
  if (strip == nullptr) return TCut::Still;

  // Widened before the multiplication, because a large frame count times the height could wrap in
  // 32 bits. Four frames of 30 rows need a strip of 120.
  const std::uint64_t stripHeight = static_cast<std::uint64_t>(FFramesCount) * h;
  if (strip->Width() != w || static_cast<std::uint64_t>(strip->Height()) != stripHeight) {
    const UnicodeString text =
        u"Wymiarowo\u015bci si\u0119 nie zgadzaj\u0105 w \"" + Name() + u"\".";
    // The title gives the size found and then the size needed, for example "100x90; 100x120".
    const UnicodeString title = IntToStr(strip->Width()) + u"x" + IntToStr(strip->Height()) +
                                u"; " + IntToStr(w) + u"x" +
                                IntToStr(static_cast<std::int64_t>(stripHeight));
    MessageBox(nullptr, text, title, MB_OK);
    return TCut::Mismatch;
  }

  // A strip that another state shows too (the same pixels, cut at this size and count) cuts
  // into the frames that state has: they are copied, which shares their pixels.
  const std::pair<const TPicture*, const TFrameList*> states[] = {
      {FOverPict.get(), &FOverFrames},
      {FDownPict.get(), &FDownFrames},
      {FUpPict.get(), &FUpFrames},
      {FDisPict.get(), &FDisFrames},
  };
  for (const auto& [statePicture, stateFrames] : states) {
    const TPngImage* cut = statePicture->Png();
    // The state being cut is skipped, as its own list was just emptied. The count test has to
    // precede front(): FFramesCount is at least 1, so a list that passes it is not empty.
    if (stateFrames == &frames || stateFrames->size() != FFramesCount || cut == nullptr ||
        !cut->SharesPixelsWith(*strip) || stateFrames->front()->Width() != w ||
        stateFrames->front()->Height() != h) {
      continue;
    }
    // Each list owns its pictures, so every frame gets a TPicture of its own here.
    for (const auto& frame : *stateFrames) {
      auto copy = std::make_unique<TPicture>();
      copy->Assign(*frame);
      frames.push_back(std::move(copy));
    }
    return TCut::Frames;
  }

  // Frame k is frame k - 1 XOR band k, written straight into a picture of its own; every
  // frame keeps the alpha of the first band.
  const bool alpha = strip->AlphaScanline(0) != nullptr;
  const auto rowBytes = static_cast<std::size_t>(w) * 3;
  const TPngImage* previous = nullptr;
  for (unsigned k = 0; k < FFramesCount; ++k) {
    auto frame = std::make_unique<TPngImage>();
    frame->CreateBlank(alpha ? COLOR_RGBALPHA : COLOR_RGB, w, h);
    for (int y = 0; y < h; ++y) {
      // Row y of band k lies k * h rows further down: with h = 30, row 5 of frame 2 comes from
      // strip row 65.
      const std::uint8_t* band = strip->Scanline(static_cast<int>(k * h + y));
      if (previous == nullptr) {
        std::memcpy(frame->Scanline(y), band, rowBytes);
      } else {
        // The XOR runs against the finished previous frame, not the previous band, so frames must
        // be built in order. A byte 0x50 with band byte 0x10 gives 0x40, and a zero band byte
        // repeats the old value.
        XorBytes(frame->Scanline(y), previous->Scanline(y), band, rowBytes);
      }
      if (alpha)
        std::memcpy(frame->AlphaScanline(y), strip->AlphaScanline(y), static_cast<size_t>(w));
    }
    previous = frame.get();  // owned by its picture in `frames` from here on
    auto picture = std::make_unique<TPicture>();
    picture->TakeGraphic(std::move(frame));
    frames.push_back(std::move(picture));
  }
  return TCut::Frames;
}

void TImgBtn::OnChange(TObject* sender) {
  // The sender is matched by address, so the four TPicture objects have to stay the same for the
  // button's whole life; setters copy into them.
  if (sender == FOverPict.get()) {
    FLastCut = Preprocess(FOverPict.get(), FOverFrames);
  } else if (sender == FDownPict.get()) {
    FLastCut = Preprocess(FDownPict.get(), FDownFrames);
  } else if (sender == FUpPict.get()) {
    FLastCut = Preprocess(FUpPict.get(), FUpFrames);
  } else if (sender == FDisPict.get()) {
    FLastCut = Preprocess(FDisPict.get(), FDisFrames);
  } else {
    throw Exception(u"Invalid picture!");
  }
}

void TImgBtn::ShowState(const TPicture& picture, const TFrameList& frames) {
  // The index is below FramesCount and every list holds 0 or FramesCount frames; the bound is
  // checked all the same, so no sequence of setters can read past a list.
  if (FCurrentFrame < frames.size()) {
    Picture()->Assign(*frames[FCurrentFrame]);
  } else {
    Picture()->Assign(picture);
  }
}

void TImgBtn::CutAllStrips() {
  // Set before cutting, so a tick arriving while Preprocess shows its sizes box would not start
  // the cutting again. The results are dropped, which leaves FLastCut describing the last change
  // notice.
  FFramesReady = true;
  Preprocess(FOverPict.get(), FOverFrames);
  Preprocess(FDownPict.get(), FDownFrames);
  Preprocess(FUpPict.get(), FUpFrames);
  Preprocess(FDisPict.get(), FDisFrames);
}

void TImgBtn::OnTimer(TObject*) {
  if (!FFramesReady) CutAllStrips();
  switch (FState) {
    case TImgBtnState::Disabled: ShowState(*FDisPict, FDisFrames); break;
    case TImgBtnState::Down: ShowState(*FDownPict, FDownFrames); break;
    case TImgBtnState::Over: ShowState(*FOverPict, FOverFrames); break;
    case TImgBtnState::Up: ShowState(*FUpPict, FUpFrames); break;
  }
  // Advanced after showing, so frame 0 is seen first; with four frames, index 3 is followed by 0.
  FCurrentFrame = (FCurrentFrame + 1) % FFramesCount;
}

void TImgBtn::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && FEnabled) {
    // Shown at once rather than at the next tick, which may be a whole interval away.
    ShowState(*FDownPict, FDownFrames);
    FPressed = true;
    FState = TImgBtnState::Down;
  }
  TImage::MouseDown(button, shift, x, y);
}

void TImgBtn::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft && FEnabled) {
    ShowState(*FUpPict, FUpFrames);
    // The state becomes Up even with the pointer still inside; Over comes back with the next
    // PointerEnter.
    FState = TImgBtnState::Up;
  }
  // Cleared even if the button was disabled during the press; otherwise PointerEnter and
  // PointerLeave would go on ignoring the pointer after it is enabled again.
  FPressed = false;
  TImage::MouseUp(button, shift, x, y);
}

void TImgBtn::PointerEnter(TObject*) {
  if (FEnabled && !FPressed) {
    ShowState(*FOverPict, FOverFrames);
    FState = TImgBtnState::Over;
  }
}

void TImgBtn::PointerLeave(TObject*) {
  if (FEnabled && !FPressed) {
    ShowState(*FUpPict, FUpFrames);
    FState = TImgBtnState::Up;
  }
}
