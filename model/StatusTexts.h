#pragma once
// The error flag and the error, warning and info texts that a poll sets on a device, a channel
// or a parameter and that windows, servers and notifications read from other threads.
#include "base/SharedValue.h"

#include <atomic>
#include <string>

namespace km {

class TStatusTexts {
 public:
  bool Error() const { return FError.load(); }
  void SetErrorFlag(bool aValue) { FError.store(aValue); }
  std::string ErrorString() const { return FErrorString.Get(); }
  void SetErrorString(std::string aText) { FErrorString.Set(std::move(aText)); }
  std::string WarningString() const { return FWarningString.Get(); }
  void SetWarningString(std::string aText) { FWarningString.Set(std::move(aText)); }
  std::string InfoString() const { return FInfoString.Get(); }
  void SetInfoString(std::string aText) { FInfoString.Set(std::move(aText)); }

  // The non-empty texts in the order error, warning, info, joined by " | ".
  std::string ErrorAndWarningAndInfoString() const;
  // ErrorString + " + " + aText, or aText alone; the flag is left alone.
  void AppendError(const std::string& aText);
  void AppendWarning(const std::string& aText);

 private:
  std::atomic<bool> FError{false};
  TSharedText FErrorString;
  TSharedText FWarningString;
  TSharedText FInfoString;
};

}  // namespace km
