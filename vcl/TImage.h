#pragma once
// A control that shows a picture at its own size from the top-left corner, drawn with the
// picture's transparency over whatever lies beneath. With `AutoSize` on, every change to a
// non-empty picture gives the control the picture's size.

#include <memory>

#include "TGraphicControl.h"
#include "TPicture.h"

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);

  TPicture* Picture() const { return FPicture.get(); }
  // Holds a copy of `picture`'s graphic; the control never keeps the argument.
  void SetPicture(const TPicture& picture) { FPicture->Assign(picture); }

  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool autoSize);

 protected:
  void Paint() override;
  // The change notice of `Picture`: sizes and repaints.
  virtual void PictureChanged(TObject* sender);

 private:
  // Takes the picture's size under AutoSize; true when the control was resized (and so
  // repainted).
  bool AdjustSize();

  std::unique_ptr<TPicture> FPicture;
  bool FAutoSize = false;
};
