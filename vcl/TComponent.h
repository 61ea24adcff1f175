#pragma once
// A named object that may own other components, as the class library's components do: an
// owner frees the components it still owns when it is destroyed (newest first), and a
// component that is destroyed earlier leaves its owner's list. So a form may create its
// controls with `new TImgBtn(this)` and forget them, and a test may keep a control on the
// stack with no owner at all.

#include <vector>

#include "TObject.h"
#include "UnicodeString.h"

enum TComponentStateFlag : unsigned {
  csDesigning = 1u << 0,  // the component is being edited in a form designer
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);  // borrowed: the owner outlives this component
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }

  const UnicodeString& Name() const { return FName; }
  void SetName(const UnicodeString& name) { FName = name; }
  int Tag() const { return FTag; }
  void SetTag(int tag) { FTag = tag; }
  unsigned ComponentState() const { return FComponentState; }
  void SetComponentState(unsigned state) { FComponentState = state; }

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;  // owned
  UnicodeString FName;
  int FTag = 0;
  unsigned FComponentState = 0;
};
