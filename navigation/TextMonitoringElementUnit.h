#pragma once
// The text element: a constant text, or a parameter's value with chosen parts of its caption,
// flashing green at each update and blinking while the parameter is in alarm.
#include "navigation/MonitoringElementUnit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace km {

class TTextMonitoringElement : public TMonitoringElement {
 public:
  enum class TMode : uint8_t { Text = 0, Parameter = 1 };
  enum class TTextAlign : uint8_t { Center = 0, Leading = 1, Trailing = 2 };

  // 180 × 40, mode Text with "текстовый элемент мониторинга", black font of size 12, centred.
  TTextMonitoringElement();
  ~TTextMonitoringElement() override;

  static TGUID ClassIdentifier();
  TMonitoringElementKind Kind() const override { return TMonitoringElementKind::Text; }
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::unique_ptr<TMonitoringElement> NewInstance() const override;

  // The caption of a parameter with the parts asked for: name, then " [symbol]", " (description)"
  // and ", units" (numeric parameters), each part alone when nothing comes before it.
  static std::string ParameterString(const TParameter* aParameter, bool aName, bool aSymbol, bool aUnits,
                                     bool aDescription);

  TMode Mode() const { return FMode; }
  void SetMode(TMode aMode) { FMode = aMode; }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& aText) { FText = aText; }
  TParameter* Parameter() const { return FParameter; }
  // Binds through Attach.
  void SetParameter(TParameter* aParameter);
  bool ShowName() const { return FShowName; }
  void SetShowName(bool aValue) { FShowName = aValue; }
  bool ShowSymbol() const { return FShowSymbol; }
  void SetShowSymbol(bool aValue) { FShowSymbol = aValue; }
  bool ShowUnits() const { return FShowUnits; }
  void SetShowUnits(bool aValue) { FShowUnits = aValue; }
  bool ShowDescription() const { return FShowDescription; }
  void SetShowDescription(bool aValue) { FShowDescription = aValue; }
  bool UseCustomColor() const { return FUseCustomColor; }
  void SetUseCustomColor(bool aValue) { FUseCustomColor = aValue; }
  TAlphaColor CustomColor() const { return FCustomColor; }
  void SetCustomColor(TAlphaColor aValue) { FCustomColor = aValue; }

  // The label's font and text settings.
  double FontSize() const { return FFontSize; }
  void SetFontSize(double aValue) { FFontSize = aValue; }
  bool Bold() const { return FBold; }
  void SetBold(bool aValue) { FBold = aValue; }
  bool Italic() const { return FItalic; }
  void SetItalic(bool aValue) { FItalic = aValue; }
  bool Underline() const { return FUnderline; }
  void SetUnderline(bool aValue) { FUnderline = aValue; }
  TTextAlign HorizontalAlignment() const { return FHorizontalAlignment; }
  void SetHorizontalAlignment(TTextAlign aValue) { FHorizontalAlignment = aValue; }
  TTextAlign VerticalAlignment() const { return FVerticalAlignment; }
  void SetVerticalAlignment(TTextAlign aValue) { FVerticalAlignment = aValue; }

  // What the label shows.
  const std::string& LabelText() const { return FLabelText; }
  // 1, or 0.5 while the parameter is inactive.
  double Opacity() const { return FOpacity; }
  // The font colour at rest: the custom colour when it is used, else black.
  TAlphaColor FontColor() const { return FFontColor; }
  // The font colour shown at aNow: the alarm blink, else the update flash, else FontColor.
  TAlphaColor ShownFontColor(int64_t aNow) const;
  bool AlarmBlinking() const { return FAlarmAnimation.Running; }
  const TColorAnimation& AlarmAnimation() const { return FAlarmAnimation; }

  // aObject must be a parameter or nullptr (std::bad_cast otherwise, after the final Update).
  void Attach(TVisualObject* aObject) override;
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void RemoveForever(TVisualObject* aObject) override { Deattach(aObject); }
  // Stops both animations, binds the parameter again and takes the font colour.
  void Adjust() override;
  void SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TMonitoringElement& aSource) override;

  std::string HintString() const override;
  std::string AccessibleText() const override { return FLabelText; }
  bool Animating(int64_t aNow) const override;

 private:
  TMode FMode = TMode::Text;
  std::string FText;
  TParameter* FParameter = nullptr;
  bool FShowName = false;
  bool FShowSymbol = false;
  bool FShowUnits = false;
  bool FShowDescription = false;
  bool FUseCustomColor = false;
  TAlphaColor FCustomColor = 0xFF800080;
  double FFontSize = 12;
  bool FBold = false;
  bool FItalic = false;
  bool FUnderline = false;
  TTextAlign FHorizontalAlignment = TTextAlign::Center;
  TTextAlign FVerticalAlignment = TTextAlign::Center;

  std::string FLabelText;
  double FOpacity = 1;
  TAlphaColor FFontColor = MonitoringBlackColor;
  TColorAnimation FUpdateAnimation;
  TColorAnimation FAlarmAnimation;
};

KM_RESOURCESTRING_EXTERN(SConstantText);
KM_RESOURCESTRING_EXTERN(STextMonitoringElementDefaultText);

}  // namespace km
