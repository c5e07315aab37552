#pragma once
// What an autoreport asks of the window that owns it: the chart, grid, summary and journal
// windows each implement this beside IAttachableFrame (whose caption names the report).
#include <cstdint>
#include <ostream>

namespace km {

enum class TAutoreportFormat { JPG, PNG, PDF, TXT, CSV };

class IAutoreportWindow {
 public:
  // The window follows live data (its auto-update toggle is pressed): it is exported as it
  // stands instead of being re-read for the report's period.
  virtual bool AutoUpdate() const = 0;
  // Re-reads the window for [aStartMs, aEndMs] (Unix ms).
  virtual void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) = 0;
  // Writes the window in one of its kind's formats, as no particular user sees it.
  virtual void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) = 0;

 protected:
  ~IAutoreportWindow() = default;
};

}  // namespace km
