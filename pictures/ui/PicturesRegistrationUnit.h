#pragma once

namespace km {

// The routines that draw the windows' pictures (the chart picture's renderer, the monitoring
// panel's painter) with their texts, and the headless windows below them (once). The service's
// whole drawing; the desktop's window views make it through theirs.
void RegisterPicturesClasses();

}  // namespace km
