/*
 * Changes a registered window kind by wrapping its factory functions, so that a callback sees each
 * view before the caller gets it. The devices-tree hook builds on this to put an opening procedure
 * into every tree view made later.
 */
#include "statistics/ui/AttachableFrameKindViewsUnit.h"

#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/MainFormUnit.h"

#include <QApplication>

#include <optional>
#include <vector>

namespace km {

// Works on a copy of the registration and registers it again at the end. Must run after the kind
// is registered; views that already exist are not touched. Repeated calls nest, so earlier
// callbacks run first.
void ConnectAttachableFrameKindViews(const std::string& aClassName, std::function<void(TAttachableFrame*)> aConnect) {
  std::optional<TAttachableFrameKindInfo> kind = AttachableFrameKinds().Find(aClassName);
  if (!kind) return;
  // An empty factory stays empty; wrapping it would make it look callable and throw when called.
  if (kind->Create)
    kind->Create = [create = kind->Create, aConnect](bool aPersistent) {
      TAttachableFrame* frame = create(aPersistent);
      aConnect(frame);
      return frame;
    };
  if (kind->WrapDocuments)
    kind->WrapDocuments = [wrap = kind->WrapDocuments, aConnect] {
      std::vector<TAttachableFrame*> frames = wrap();
      for (TAttachableFrame* frame : frames) aConnect(frame);
      return frames;
    };
  RegisterAttachableFrameKind(std::move(*kind));
}

void ConnectDevicesTreeStatisticProcedure(TDevicesTreeStatisticProcedure aProcedure,
                                          std::function<void(TMainForm& aForm, TVisualObject* aObject)> aOpen) {
  ConnectAttachableFrameKindViews("TDevicesTreeFrame", [aProcedure, aOpen](TAttachableFrame* aFrame) {
    auto* tree = dynamic_cast<TDevicesTreeFrameView*>(aFrame);
    if (!tree) return;
    // The main form is searched for when the procedure runs, not when it is installed, so it need
    // not exist yet. The first one found is used, and with none nothing happens.
    auto open = [aOpen](TVisualObject* aObject, const std::vector<TParameter*>&) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TMainForm*>(widget)) {
          aOpen(*form, aObject);
          return;
        }
    };
    switch (aProcedure) {
      case TDevicesTreeStatisticProcedure::Chart:
        tree->CreateOrActivateNonPersistentChartStatisticFormProcedure = open;
        break;
      case TDevicesTreeStatisticProcedure::Grid:
        tree->CreateOrActivateNonPersistentGridStatisticFormProcedure = open;
        break;
      case TDevicesTreeStatisticProcedure::Summary:
        tree->CreateOrActivateNonPersistentSummaryStatisticFormProcedure = open;
        break;
    }
  });
}

}  // namespace km
