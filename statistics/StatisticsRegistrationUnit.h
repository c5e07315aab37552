#pragma once

namespace km {

// The texts of the statistics windows' headless side, and those of the libraries below (once).
void RegisterStatisticsClasses();

}  // namespace km
