/*
 * Shows a constant text or the live value of a parameter as a label with two colour animations.
 * The element registers itself in the parameter's VisualDelegates through Attach, and Update then
 * rebuilds the label, opacity and animations from the parameter and its device. The setters for
 * mode, text, caption parts and colour only store values; Adjust applies them, and loading and
 * assigning both end with it. The parameter is held by a bare pointer, which Deattach clears
 * together with the registration.
 */
#include "navigation/TextMonitoringElementUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Clock.h"

#include <typeinfo>

namespace km {

KM_RESOURCESTRING(SConstantText, "<постоянный текст>");
KM_RESOURCESTRING(STextMonitoringElementDefaultText, "текстовый элемент мониторинга");

namespace {

// Animations are started with MonotonicMs, so these are milliseconds.
constexpr int64_t TextUpdateAnimationDuration = 750;
constexpr int64_t TextAlarmAnimationDuration = 250;

// The low byte of a stored ordinal, as enumerations are read from window files; the current
// value when the key is missing.
template <class E>
E ReadLowByte(const TMemIniFile& aMemIniFile, const std::string& aSection, const std::string& aName, E aCurrent) {
  // Masking keeps the result within a byte: a stored 257 reads as 1.
  if (!aMemIniFile.ValueExists(aSection, aName)) return aCurrent;
  return static_cast<E>(static_cast<uint8_t>(aMemIniFile.ReadInteger(aSection, aName, -1) & 0xFF));
}

}  // namespace

// FLabelText can copy FText because FText is declared earlier and is therefore initialised first.
// The alarm's start colour is not set here: Update picks it before starting the blink.
TTextMonitoringElement::TTextMonitoringElement()
    : TMonitoringElement(180, 40), FText(LoadResString(STextMonitoringElementDefaultText)), FLabelText(FText) {
  FUpdateAnimation.StartValue = MonitoringNormalColor;
  FUpdateAnimation.StopValue = FFontColor;
  FUpdateAnimation.Duration = TextUpdateAnimationDuration;
  FAlarmAnimation.StopValue = FFontColor;
  FAlarmAnimation.Duration = TextAlarmAnimationDuration;
  FAlarmAnimation.Loop = true;
}

// Leaves the parameter's delegate list, which would otherwise keep a pointer to a destroyed
// element.
TTextMonitoringElement::~TTextMonitoringElement() {
  SetOnChange(nullptr);
  Deattach(FParameter);
}

TGUID TTextMonitoringElement::ClassIdentifier() { return StringToGUID("{D9AE6476-09C4-429B-AC56-28E04FF1A1B8}"); }

std::unique_ptr<TMonitoringElement> TTextMonitoringElement::NewInstance() const {
  return std::make_unique<TTextMonitoringElement>();
}

std::string TTextMonitoringElement::ParameterString(const TParameter* aParameter, bool aName, bool aSymbol, bool aUnits,
                                                    bool aDescription) {
  if (!aParameter) return {};
  std::string result = aName ? aParameter->Name() : std::string();
  // The separators are added only when something precedes the part. Name "T", symbol "t1" and
  // units "C" give "T [t1], C"; without the name the result is "t1, C".
  auto append = [&result](const std::string& aPart, const char* aOpen, const char* aClose) {
    if (aPart.empty()) return;
    result = result.empty() ? aPart : result + aOpen + aPart + aClose;
  };
  if (aSymbol) append(aParameter->Symbol(), " [", "]");
  if (aDescription) append(aParameter->Description(), " (", ")");
  if (aUnits)
    if (auto* numeric = dynamic_cast<const INumericParameter*>(aParameter)) append(numeric->GetUnits(), ", ", "");
  return result;
}

void TTextMonitoringElement::SetParameter(TParameter* aParameter) { Attach(aParameter); }

TAlphaColor TTextMonitoringElement::ShownFontColor(int64_t aNow) const {
  // The alarm is asked first, so an update flash running at the same time does not hide the blink.
  if (auto alarm = FAlarmAnimation.ValueAt(aNow)) return *alarm;
  if (auto flash = FUpdateAnimation.ValueAt(aNow)) return *flash;
  return FFontColor;
}

bool TTextMonitoringElement::Animating(int64_t aNow) const {
  return FAlarmAnimation.RunningAt(aNow) || FUpdateAnimation.RunningAt(aNow) || TMonitoringElement::Animating(aNow);
}

void TTextMonitoringElement::Attach(TVisualObject* aObject) {
  auto* parameter = dynamic_cast<TParameter*>(aObject);
  // An object of another class leaves the present binding untouched. In Text mode the Update
  // before the throw still refreshes the label; in Parameter mode it returns early, as the object
  // is not FParameter.
  if (aObject && !parameter) {
    Update(aObject);
    throw std::bad_cast();
  }
  if (parameter != FParameter) Deattach(FParameter);
  FParameter = parameter;
  // FParameter may already equal the new parameter without being registered, because
  // LoadMonitoringElement and Assign set the pointer directly. The list is therefore checked even
  // when the binding is unchanged, and Contains prevents a double entry.
  if (parameter && !parameter->VisualDelegates().Contains(this)) parameter->VisualDelegates().Add(this);
  Update(aObject);
}

void TTextMonitoringElement::Update(TVisualObject* aObject) {
  if (FMode == TMode::Text) {
    FLabelText = FText;
    Changed();
    return;
  }
  // Notifications about any object other than the bound parameter are ignored, and so is a null
  // object when nothing is bound.
  if (FMode != TMode::Parameter || !FParameter || aObject != FParameter) return;
  TDevice* device = FParameter->OwnerDevice();
  // Values are half written while a poll runs; the update after it shows them.
  if (device && device->PollInProcess()) return;
  const int64_t now = MonotonicMs();
  const std::string caption = ParameterString(FParameter, FShowName, FShowSymbol, FShowUnits, FShowDescription);
  // The caption alone stays on the label when the parameter is inactive, the exchange is down or
  // LastPoll is still 0.
  std::string text = caption;
  if (FParameter->IsActive()) {
    FOpacity = 1;
    if (device && device->IsExchangeUp()) {
      if (device->LastPoll() != 0) {
        const bool error = FParameter->IsError();
        // With the caption "T, C" a value of 12.5 shows as "12.5 T, C" and an error as "--- T, C".
        text = error ? "--- " + caption : FParameter->ValueString() + " " + caption;
        TThreshold* violated = FParameter->MostSignificantViolatedThreshold();
        if (error || violated) {
          // An error without a violated threshold blinks in the colour of the gravest alarm.
          FAlarmAnimation.StartValue =
              MonitoringAlarmColor(violated ? violated->Significance() : TThreshold::TSignificance::High);
          // A blink already running is not restarted, so repeated updates do not reset its phase;
          // a changed significance still takes effect through StartValue.
          if (!FAlarmAnimation.Running) FAlarmAnimation.Start(now);
        } else {
          FAlarmAnimation.Stop();
        }
      }
    } else {
      FAlarmAnimation.Stop();
    }
  } else {
    FOpacity = 0.5;
  }
  FLabelText = text;
  // The flash marks each completed update, even if the text came out the same.
  FUpdateAnimation.Start(now);
  Changed();
}

// The cast gives null for a null object, so callers may pass FParameter without checking it. The
// label keeps its last text, since no Update follows from here.
void TTextMonitoringElement::Deattach(TVisualObject* aObject) {
  if (auto* parameter = dynamic_cast<TParameter*>(aObject)) parameter->VisualDelegates().Remove(this);
  FParameter = nullptr;
}

void TTextMonitoringElement::Adjust() {
  // Both animations are stopped before Attach because its Update may start them again; stopping
  // them afterwards would lose a blink for a parameter in alarm.
  FUpdateAnimation.Stop();
  FAlarmAnimation.Stop();
  Attach(FParameter);
  FFontColor = FUseCustomColor ? FCustomColor : MonitoringBlackColor;
  // The animations must end on the resting colour, so both follow each change of FFontColor.
  FUpdateAnimation.StopValue = FFontColor;
  FAlarmAnimation.StopValue = FFontColor;
  Changed();
}

void TTextMonitoringElement::SaveMonitoringElement(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TMonitoringElement::SaveMonitoringElement(aMemIniFile, aSection);
  aMemIniFile.WriteEnumeration(aSection, "Mode", FMode);
  aMemIniFile.WriteString(aSection, "Text", FText);
  if (FParameter) aMemIniFile.WriteGUID(aSection, "Parameter", FParameter->GUID());
  aMemIniFile.WriteBool(aSection, "ShowName", FShowName);
  aMemIniFile.WriteBool(aSection, "ShowSymbol", FShowSymbol);
  aMemIniFile.WriteBool(aSection, "ShowUnits", FShowUnits);
  aMemIniFile.WriteBool(aSection, "ShowDescription", FShowDescription);
  aMemIniFile.WriteBool(aSection, "UseCustomColor", FUseCustomColor);
  // The colour is stored as a signed number: 0xFF800080 is written as -8388480, and the cast on
  // loading restores the same bits.
  aMemIniFile.WriteInteger(aSection, "CustomColor", static_cast<int32_t>(FCustomColor));
  aMemIniFile.WriteFloat(aSection, "Size", FFontSize);
  aMemIniFile.WriteBool(aSection, "Bold", FBold);
  aMemIniFile.WriteBool(aSection, "Italic", FItalic);
  aMemIniFile.WriteBool(aSection, "Underline", FUnderline);
  aMemIniFile.WriteEnumeration(aSection, "HorizontalAlignment", FHorizontalAlignment);
  aMemIniFile.WriteEnumeration(aSection, "VerticalAlignment", FVerticalAlignment);
}

void TTextMonitoringElement::LoadMonitoringElement(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TMonitoringElement::LoadMonitoringElement(aMemIniFile, aSection);
  FMode = ReadLowByte(aMemIniFile, aSection, "Mode", FMode);
  FText = aMemIniFile.ReadString(aSection, "Text", FText);
  TParameter* parameter = FindParameter(aMemIniFile.ReadGUID(aSection, "Parameter", TGUID::Empty())).get();
  if (parameter != FParameter) Deattach(FParameter);
  // Only the pointer is set here. Adjust at the end registers the element through Attach, by which
  // time the mode and caption flags used by Update have been loaded.
  FParameter = parameter;
  FShowName = aMemIniFile.ReadBool(aSection, "ShowName", FShowName);
  FShowSymbol = aMemIniFile.ReadBool(aSection, "ShowSymbol", FShowSymbol);
  FShowUnits = aMemIniFile.ReadBool(aSection, "ShowUnits", FShowUnits);
  FShowDescription = aMemIniFile.ReadBool(aSection, "ShowDescription", FShowDescription);
  FUseCustomColor = aMemIniFile.ReadBool(aSection, "UseCustomColor", FUseCustomColor);
  FCustomColor =
      static_cast<TAlphaColor>(aMemIniFile.ReadInteger(aSection, "CustomColor", static_cast<int32_t>(FCustomColor)));
  FFontSize = aMemIniFile.ReadFloat(aSection, "Size", FFontSize);
  // A style is only ever added here: a false flag leaves what the font has.
  if (aMemIniFile.ReadBool(aSection, "Bold", false)) FBold = true;
  if (aMemIniFile.ReadBool(aSection, "Italic", false)) FItalic = true;
  if (aMemIniFile.ReadBool(aSection, "Underline", false)) FUnderline = true;
  FHorizontalAlignment = ReadLowByte(aMemIniFile, aSection, "HorizontalAlignment", FHorizontalAlignment);
  FVerticalAlignment = ReadLowByte(aMemIniFile, aSection, "VerticalAlignment", FVerticalAlignment);
  Adjust();
}

void TTextMonitoringElement::Assign(const TMonitoringElement& aSource) {
  TMonitoringElement::Assign(aSource);
  // A source of another element class passes on only what the base class copies.
  if (auto* source = dynamic_cast<const TTextMonitoringElement*>(&aSource)) {
    // The shown label is copied too, because the Update reached through Adjust can return early,
    // for instance during a poll, and would leave the old text.
    FLabelText = source->FLabelText;
    FFontSize = source->FFontSize;
    FBold = source->FBold;
    FItalic = source->FItalic;
    FUnderline = source->FUnderline;
    FHorizontalAlignment = source->FHorizontalAlignment;
    FVerticalAlignment = source->FVerticalAlignment;
    FFontColor = source->FFontColor;
    FMode = source->FMode;
    FText = source->FText;
    // The old parameter is released before its pointer is overwritten; otherwise it would go on
    // notifying this element. Adjust then registers with the new one, so source and copy both
    // watch it.
    if (source->FParameter != FParameter) Deattach(FParameter);
    FParameter = source->FParameter;
    FShowName = source->FShowName;
    FShowSymbol = source->FShowSymbol;
    FShowUnits = source->FShowUnits;
    FShowDescription = source->FShowDescription;
    FUseCustomColor = source->FUseCustomColor;
    FCustomColor = source->FCustomColor;
  }
  Adjust();
}

std::string TTextMonitoringElement::HintString() const {
  // The mode decides first: a parameter still bound in Text mode is not mentioned.
  if (FMode == TMode::Text) return LoadResString(SConstantText);
  if (!FParameter) return LoadResString(SParameterNotSet);
  return FParameter->ShortPath() + FParameter->ShortName();
}

}  // namespace km
