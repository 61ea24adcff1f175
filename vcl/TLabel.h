#pragma once
// A line of text on a form: its Caption, with the Tag and visibility every control has.
// The window reads a label's Tag for its own bookkeeping (the status line's row number).
// The canvas has no text output yet, so a label paints nothing of its own.

#include "TGraphicControl.h"

class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);

  const UnicodeString& Caption() const { return FCaption; }
  // Stores the text and repaints the label.
  void SetCaption(const UnicodeString& caption);

 private:
  UnicodeString FCaption;
};
