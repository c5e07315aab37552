#pragma once
// The live indicators a monitoring window lays out on its panel: what every kind shares (identity,
// place and size, the copy glow, the settings section), the registry through which a window file
// finds a kind again by its identifier, and the colours of alarms and threshold zones.
//
// An element is data without a screen: its look at a moment is a function of its state and of
// that moment (animations are start times and colours, not timers), so the desktop's widget and
// a picture drawn for the web server show the same thing. Elements follow their parameter as its
// visual delegate and are called on the main thread only.
#include "base/GUID.h"
#include "model/ThresholdUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TMemIniFile;
class TParameter;

// 32-bit colour, alpha in the top byte.
using TAlphaColor = uint32_t;

inline constexpr TAlphaColor MonitoringNormalColor = 0xFF008000;
inline constexpr TAlphaColor MonitoringBlackColor = 0xFF000000;

// The bright end of every alarm blink, by threshold significance.
TAlphaColor MonitoringAlarmColor(TThreshold::TSignificance aSignificance);
// The pale threshold zones of gauges and the pale end of a gauge's blink, by significance.
TAlphaColor MonitoringZoneColor(TThreshold::TSignificance aSignificance);

// Each channel of the two colours mixed in proportion aFraction (0 gives aFrom, 1 aTo).
TAlphaColor InterpolateColor(TAlphaColor aFrom, TAlphaColor aTo, double aFraction);

// A linear colour animation as data. Times are those of MonotonicMs().
struct TColorAnimation {
  TAlphaColor StartValue = 0;
  TAlphaColor StopValue = 0;
  int64_t Duration = 0;
  bool Loop = false;
  bool Running = false;
  int64_t StartedAt = 0;

  void Start(int64_t aNow) {
    Running = true;
    StartedAt = aNow;
  }
  void Stop() { Running = false; }
  // Whether it still changes the colour at aNow (a single run ends after its duration).
  bool RunningAt(int64_t aNow) const;
  // The animated colour at aNow; nothing once it is stopped or a single run is over.
  std::optional<TAlphaColor> ValueAt(int64_t aNow) const;
};

enum class TMonitoringElementKind { Text, Bar, Arrow };

class TMonitoringElement : public IVisualDelegate {
 public:
  // A new random GUID, position (0, 0), the kind's default size.
  TMonitoringElement(double aWidth, double aHeight);
  ~TMonitoringElement() override = default;
  TMonitoringElement(const TMonitoringElement&) = delete;
  TMonitoringElement& operator=(const TMonitoringElement&) = delete;

  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aGUID) { FGUID = aGUID; }
  // Position in the window panel's coordinates, and size.
  double Left() const { return FLeft; }
  double Top() const { return FTop; }
  double Width() const { return FWidth; }
  double Height() const { return FHeight; }
  void SetPosition(double aLeft, double aTop);
  void SetSize(double aWidth, double aHeight);

  // The glow a copy (Ctrl+C in a window) runs once: its softness falls from 1 to 0 in 0.2 s.
  void StartCopyAnimation(int64_t aNow);
  // 0 when no glow shows.
  double CopyGlowSoftness(int64_t aNow) const;

  virtual TMonitoringElementKind Kind() const = 0;
  // The kind's identifier in window files.
  virtual TGUID Identifier() const = 0;
  // A new element of the same kind with a new GUID and the kind's defaults.
  virtual std::unique_ptr<TMonitoringElement> NewInstance() const = 0;

  // Re-applies the settings after they changed (binds the parameter again).
  virtual void Adjust() {}
  // "Identifier", "GUID", "Left", "Top", "Width", "Height", then the kind's keys.
  virtual void SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  // Missing keys keep the current values.
  virtual void LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // Position and size; the kinds add their settings when the source is of their kind.
  virtual void Assign(const TMonitoringElement& aSource);

  // The hint shown over the element, in the current language.
  virtual std::string HintString() const = 0;
  // What the element shows as its name: its text, or its parameter's name for a gauge.
  virtual std::string AccessibleText() const = 0;
  // Whether the look still changes with time at aNow: a view repaints while it does.
  virtual bool Animating(int64_t aNow) const;

  // Called after every change of what the element shows (a view repaints then). One listener.
  void SetOnChange(std::function<void()> aOnChange) { FOnChange = std::move(aOnChange); }

 protected:
  void Changed() const;

 private:
  TGUID FGUID;
  double FLeft = 0;
  double FTop = 0;
  double FWidth;
  double FHeight;
  std::optional<int64_t> FCopyStartedAt;
  std::function<void()> FOnChange;
};

// A kind of element as the registry knows it.
struct TMonitoringElementClass {
  TGUID Identifier;
  const char* ClassName;
  std::unique_ptr<TMonitoringElement> (*Create)();
};

// Appends a kind (no check for a duplicate).
void RegisterMonitoringElementClass(const TMonitoringElementClass& aClass);
template <class T>
void RegisterMonitoringElementClass(const char* aClassName) {
  RegisterMonitoringElementClass({T::ClassIdentifier(), aClassName,
                                  []() -> std::unique_ptr<TMonitoringElement> { return std::make_unique<T>(); }});
}
// The first registered kind with that identifier; nullptr when none.
const TMonitoringElementClass* FindMonitoringElementClass(const TGUID& aIdentifier);
std::vector<const TMonitoringElementClass*> MonitoringElementClasses();

// The element kinds (text, bar, arrow, in that order) and the texts of the elements (once).
void RegisterMonitoringElementClasses();

KM_RESOURCESTRING_EXTERN(SParameterNotSet);

}  // namespace km
