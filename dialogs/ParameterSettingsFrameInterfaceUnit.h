#pragma once
// What every editor of a parameter's settings answers, so that the parameter dialog and the
// add-parameter wizard host any of them the same way. The host calls, in this order:
// ApplyRestrictions with the device, then with the parameter (an existing one) or with its class
// (one still to be made), then GetSettings when there is a parameter to show; it validates after
// every change a frame reports (OnChange) and calls OnIdle with it; after OK it calls SetSettings.
// A frame edits nothing while it is shown. The frames are widgets: this is the headless side.
#include "base/ControlStateUnit.h"
#include "base/GUID.h"
#include "model/ParameterUnit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TDevice;

class IParameterSettingsFrame {
 public:
  virtual ~IParameterSettingsFrame() = default;
  // Fills the controls from the parameter.
  virtual void GetSettings(const TParameter& aParameter) = 0;
  // Writes the controls into the parameter.
  virtual void SetSettings(TParameter& aParameter) = 0;
  // The device that owns, or will own, the parameter (null: none known).
  virtual void ApplyRestrictions(const TDevice* aDevice) = 0;
  // An existing parameter; every frame applies at least its class.
  virtual void ApplyRestrictions(const TParameter& aParameter) = 0;
  // Shows only what the class supports.
  virtual void ApplyRestrictions(const TParameterClass& aParameterClass) = 0;
  // Enables controls by what they hold.
  virtual void OnIdle(bool& aDone) = 0;
  // Whether the controls hold values that may be written, and while not, what makes them
  // acceptable (the hint of the host's disabled OK, Next or Done).
  virtual TControlState SettingsState() = 0;
  bool ValidateSettings() { return SettingsState().Enabled; }

  // Called after every change of the controls, so that the host validates again.
  std::function<void()> OnChange;

 protected:
  // A frame whose values are only right or wrong, the wrong ones shown in red.
  static TControlState CorrectValuesState(bool aValid);
  void Changed() const {
    if (OnChange) OnChange();
  }
};

// Frames that edit several parameters at once (a group): the common, calculation and
// thresholds frames.
class IParameterGroupSettingsFrame {
 public:
  virtual ~IParameterGroupSettingsFrame() = default;
  virtual void GetSettings(const std::vector<TParameter*>& aParameters) = 0;
  virtual void SetSettings(const std::vector<TParameter*>& aParameters) = 0;
  virtual void ApplyRestrictions(const std::vector<TParameter*>& aParameters) = 0;
};

// What a parameter class supports, learnt from a scratch instance of it (the registry holds
// constructors, not class references).
struct TParameterClassSupport {
  bool Numeric = false;     // INumericParameter: units
  bool Double = false;      // IDoubleParameter: decimals, a double polynomial
  bool Integer = false;     // IIntegerParameter: shift, mask, an integer polynomial
  bool Kavex = false;       // TKavexParameter
  bool Modbus = false;      // TModbusParameter
  bool OPC = false;         // TOPCParameter
  bool Calculated = false;  // TCalculatedParameter
};
TParameterClassSupport ParameterClassSupport(const TParameterClass& aParameterClass);
TParameterClassSupport ParameterSupport(const TParameter& aParameter);
// The registered class of a parameter; raises std::invalid_argument for an unregistered one.
const TParameterClass& ParameterClassOf(const TParameter& aParameter);

void RegisterParameterSettingsFrameInterfaceTexts();

// Text colours of the frames' edits.
inline constexpr uint32_t ParameterTextBlack = 0xFF000000;
inline constexpr uint32_t ParameterTextRed = 0xFFFF0000;

}  // namespace km
