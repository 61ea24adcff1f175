/*
 * Stores the new graphic before raising OnChange, so the handler already sees it.
 */
#include "TPicture.h"

#include "TPngImage.h"

TPngImage* TPicture::Png() const { return dynamic_cast<TPngImage*>(FGraphic.get()); }

void TPicture::SetGraphic(const TGraphic* graphic) {
  // Clone first: `graphic` may be the held picture itself.
  std::unique_ptr<TGraphic> copy = graphic ? graphic->Clone() : nullptr;
  FGraphic = std::move(copy);
  Changed();
}

// Takes ownership without cloning, so the caller gives the graphic up. The previous one is
// destroyed before the notice.
void TPicture::TakeGraphic(std::unique_ptr<TGraphic> graphic) {
  FGraphic = std::move(graphic);
  Changed();
}

void TPicture::Assign(const TPicture& source) { SetGraphic(source.Graphic()); }

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}
