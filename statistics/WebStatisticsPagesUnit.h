#pragma once
// The chart, grid, summary and journal windows as the web pages read and drive them, the common
// journal's temporary window and the slice units' names: registered with the servers by the
// family's registration.
#include "platform/ResourceString.h"

#include <cstddef>

namespace km {

KM_RESOURCESTRING_EXTERN(SWebGridPageTooManyRows);

// The stored rows of its period a grid's web page shows at most: a page of more is of no use in a
// browser, and the rows would be held whole to make it.
inline constexpr size_t MaxGridPageRows = 100000;

void RegisterWebStatisticsPages();

}  // namespace km
