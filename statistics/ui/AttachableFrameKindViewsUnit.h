#pragma once
// Families that reach into another kind's views (the devices trees open a family's per-object
// window) hook every view that kind makes, without the kind knowing the families.
#include <functional>
#include <string>

namespace km {

class TAttachableFrame;
class TMainForm;
class TVisualObject;

// Every view the registered kind aClassName makes from now on (new or wrapping a loaded
// document) is handed to aConnect first; nothing when the kind is not registered.
void ConnectAttachableFrameKindViews(const std::string& aClassName, std::function<void(TAttachableFrame*)> aConnect);

// The devices-tree views open a family's per-object window of a device, channel or parameter in
// the main window through aOpen: aProcedure names which of the views' three statistic procedures.
enum class TDevicesTreeStatisticProcedure { Chart, Grid, Summary };
void ConnectDevicesTreeStatisticProcedure(TDevicesTreeStatisticProcedure aProcedure,
                                          std::function<void(TMainForm& aForm, TVisualObject* aObject)> aOpen);

}  // namespace km
