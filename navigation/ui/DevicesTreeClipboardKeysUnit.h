#pragma once
// Ctrl+C, Ctrl+X and Ctrl+V on the tree of a devices-tree window: a device, channel or parameter
// copied, or a device moved, between any windows of the program through the one clipboard record
// (navigation/DevicesTreeClipboardUnit). Failures are shown by the application's exception handler.
#include <Qt>

namespace km {

class TDevicesTreeFrameView;

// Acts on the selected node for C, X and V pressed with Ctrl and returns true; every other key
// is left untouched (false).
bool TreeViewKeyDown(TDevicesTreeFrameView& aView, int aKey, Qt::KeyboardModifiers aShift);
// The commands themselves, raising their refusals.
void CopySelectedNode(TDevicesTreeFrameView& aView);
void CutSelectedNode(TDevicesTreeFrameView& aView);
void PasteIntoSelectedNode(TDevicesTreeFrameView& aView);
// The help of the tool button: how to copy, move and paste.
void CopyPasteElementSpeedButtonClick();

void RegisterDevicesTreeClipboardTexts();

}  // namespace km
