#include "statistics/ui/AttachableFrameKindViewsUnit.h"

#include "shell/AttachableFrameUnit.h"

#include <optional>
#include <vector>

namespace km {

void ConnectAttachableFrameKindViews(const std::string& aClassName, std::function<void(TAttachableFrame*)> aConnect) {
  std::optional<TAttachableFrameKindInfo> kind = AttachableFrameKinds().Find(aClassName);
  if (!kind) return;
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

}  // namespace km
