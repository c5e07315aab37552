#pragma once
// The formats part of the autoreport settings dialog, one frame per window kind.
class QWidget;

namespace km {

class TAutoreport;

class IAutoreportSettingsFrame {
 public:
  virtual ~IAutoreportSettingsFrame() = default;
  // Each check box takes its format's flag when aAutoreport is of the frame's kind.
  virtual void GetSettings(const TAutoreport& aAutoreport) = 0;
  // Each format's flag takes its check box when aAutoreport is of the frame's kind.
  virtual void SetSettings(TAutoreport& aAutoreport) const = 0;
  // At least one format is checked.
  virtual bool ValidateSettings() const = 0;
  virtual QWidget* Widget() = 0;
};

}  // namespace km
