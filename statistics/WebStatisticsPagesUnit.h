#pragma once
// The chart, grid, summary and journal windows as the web pages read and drive them, the common
// journal's temporary window and the slice units' names: registered with the servers by the
// family's registration.
namespace km {

void RegisterWebStatisticsPages();

}  // namespace km
