#pragma once
// Families that reach into another kind's views (the devices trees open a family's per-object
// window) hook every view that kind makes, without the kind knowing the families.
#include <functional>
#include <string>

namespace km {

class TAttachableFrame;

// Every view the registered kind aClassName makes from now on (new or wrapping a loaded
// document) is handed to aConnect first; nothing when the kind is not registered.
void ConnectAttachableFrameKindViews(const std::string& aClassName, std::function<void(TAttachableFrame*)> aConnect);

}  // namespace km
