/*
 * Builds the popup menus of device, channel and parameter nodes as plain data and runs the parts
 * of their actions that need no window. Each menu has a fixed item list and two steps for its
 * state: a facts function reads the model object into a plain struct, then a states function turns
 * that struct into visibility, enabling, check marks and hints. Lists and states meet by item name
 * alone, so a name must be spelled the same in both. Most of the conditions turn on whether the
 * device is being polled. The rest composes the information texts, proposes a channel name and
 * starts polling after checking the data source.
 */
#include "navigation/DevicesTreeNodeMenusUnit.h"

#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexParameterUnit.h"
#include "model/ModbusParameterUnit.h"
#include "model/OPCParameterUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace km {

// Menu captions in Russian, the text given at the definition. Each string defined here has its
// English twin in RegisterDevicesTreeNodeMenusTexts at the end, so a new one needs an entry there
// too.
KM_RESOURCESTRING(SDeviceStartPollMenuItem, "Запустить опрос прибора");
KM_RESOURCESTRING(SDeviceStopPollMenuItem, "Остановить опрос прибора");
KM_RESOURCESTRING(SActiveMenuItem, "Активен");
KM_RESOURCESTRING(SViewStatisticMenuItem, "Просмотр статистики");
KM_RESOURCESTRING(SChartStatisticMenuItem, "График");
KM_RESOURCESTRING(SGridStatisticMenuItem, "Таблица");
KM_RESOURCESTRING(SAnalysisStatisticMenuItem, "Сводка");
KM_RESOURCESTRING(SAddChannelMenuItem, "Добавить канал");
KM_RESOURCESTRING(SDeviceControlMenuItem, "Управление прибором");
KM_RESOURCESTRING(SDeviceAdditionalMenuItem, "Дополнительные действия");
KM_RESOURCESTRING(SRecalculateCalculatedParametersMenuItem, "Пересчитать значения вычисляемых параметров");
KM_RESOURCESTRING(SSettingsMenuItem, "Настройки");
KM_RESOURCESTRING(SCommonSettingsMenuItem, "Общие настройки");
KM_RESOURCESTRING(SCommunicationTerminalMenuItem, "Интерфейс связи");
KM_RESOURCESTRING(SNotificationsMenuItem, "Оповещения");
KM_RESOURCESTRING(SDataExportMenuItem, "Экспорт данных");
KM_RESOURCESTRING(SInformationMenuItem, "Информация");
KM_RESOURCESTRING(SDeleteDeviceMenuItem, "Удалить прибор");
KM_RESOURCESTRING(SAddMeasuredParameterMenuItem, "Добавить измеряемый параметр");
KM_RESOURCESTRING(SAddCalculatedParameterMenuItem, "Добавить вычисляемый параметр");
KM_RESOURCESTRING(SRenameChannelMenuItem, "Переименовать канал");
KM_RESOURCESTRING(SDeleteChannelMenuItem, "Удалить канал");
KM_RESOURCESTRING(SThresholdsSettingsMenuItem, "Пороговые значения");
KM_RESOURCESTRING(SCalculationSettingsMenuItem, "Настройки вычисления");
KM_RESOURCESTRING(SReadSettingsMenuItem, "Настройки вычитывания");
KM_RESOURCESTRING(SOPCSettingsMenuItem, "Настройки OPC");
KM_RESOURCESTRING(SDeleteParameterMenuItem, "Удалить параметр");

// Hints for disabled items: each tells the operator what to do to enable the item, so they are
// worded as instructions and not as error messages.
KM_RESOURCESTRING(SStopDevicePollReason, "Остановите опрос прибора");
KM_RESOURCESTRING(SMakeDeviceActiveReason, "Сделайте прибор активным: пункт \"%s\"");
KM_RESOURCESTRING(SDeviceNotIdentifiedReason, "Опросите прибор: его модель ещё не определена");
KM_RESOURCESTRING(SNoInternalCalculatedParameterReason,
                  "Нужен вычисляемый параметр, формула которого берёт значения только этого прибора");

// These two are the messages of the exceptions thrown by StartDevicePollingWithDataSource.
KM_RESOURCESTRING(SDataSourceDeviceNotActive, "Прибор-источник данных не активен!");
KM_RESOURCESTRING(SDataSourceDevicePollNotPermitted, "Не хватает прав на запуск опроса прибора-источника данных!");
// The header declares these three captions extern, so their names are used beyond this unit and
// can't be changed here alone.
KM_RESOURCESTRING(SNewChannelCaption, "Новый канал");
KM_RESOURCESTRING(SRenameChannelCaption, "Переименование");
KM_RESOURCESTRING(SEnterChannelName, "Введите название канала");
KM_RESOURCESTRING(SDeviceInformation, "Информация о приборе");
KM_RESOURCESTRING(SChannelInformation, "Информация о канале");
KM_RESOURCESTRING(SParameterInformation, "Информация о параметре");
// Labels of the information text, three for each node kind; NodeInformationText picks the set.
KM_RESOURCESTRING(SDeviceFullIdentifier, "Полный идентификатор прибора");
KM_RESOURCESTRING(SDeviceShortIdentifier, "Краткий идентификатор прибора");
KM_RESOURCESTRING(SDeviceClass, "Класс прибора");
KM_RESOURCESTRING(SChannelFullIdentifier, "Полный идентификатор канала");
KM_RESOURCESTRING(SChannelShortIdentifier, "Краткий идентификатор канала");
KM_RESOURCESTRING(SChannelClass, "Класс канала");
KM_RESOURCESTRING(SParameterFullIdentifier, "Полный идентификатор параметра");
KM_RESOURCESTRING(SParameterShortIdentifier, "Краткий идентификатор параметра");
KM_RESOURCESTRING(SParameterClass, "Класс параметра");

namespace {

namespace img = devices_tree_image;
// Positions in the image list of the devices trees. They go straight into ImageIndex, so
// reordering that list means changing these numbers as well.
constexpr int kSettings = 9, kCross = 10, kConnection = 11, kDeviceControl = 12, kChart = 13, kTable = 14,
              kAddChannel = 15, kDatabase = 16, kRenameChannel = 17, kRedFlag = 25, kDeviceAdditional = 26,
              kFunction = 27, kFunctionRefresh = 28, kNotifications = 29, kReadFromDevice = 30, kDataExport = 33,
              kOPC = 35, kInfo = 36, kAnalysis = 43;

// Copied into the lists wherever a dividing line is wanted. Its Text stays null, so code that
// walks a list has to test IsSeparator before it dereferences Text.
const TNodeMenuItem kSeparator{"-"};

// The three statistics items of a view submenu.
std::vector<TNodeMenuItem> StatisticItems(const std::string& aPrefix, const std::string& aParent) {
  // The prefix keeps the names apart between the three menus: "Device" gives
  // "ViewDeviceChartStatisticMenuItem", "Channel" gives "ViewChannelChartStatisticMenuItem". The
  // parent must equal the name of the submenu item in the same list.
  return {{"View" + aPrefix + "ChartStatisticMenuItem", &SChartStatisticMenuItem, kChart, aParent},
          {"View" + aPrefix + "GridStatisticMenuItem", &SGridStatisticMenuItem, kTable, aParent},
          {"View" + aPrefix + "AnalysisStatisticMenuItem", &SAnalysisStatisticMenuItem, kAnalysis, aParent}};
}

// Concatenates the parts in the order given. It lets the result of StatisticItems stand in the
// middle of a list that is otherwise written out literally.
std::vector<TNodeMenuItem> Joined(std::initializer_list<std::vector<TNodeMenuItem>> aParts) {
  std::vector<TNodeMenuItem> items;
  for (const auto& part : aParts) items.insert(items.end(), part.begin(), part.end());
  return items;
}

// The run-time class name of an object whose class is not registered, without its namespaces.
std::string RunTimeClassName(const std::type_info& aType) {
  int status = 0;
  // __cxa_demangle returns a buffer allocated with malloc, hence std::free as the deleter. It
  // reports success as status 0.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(aType.name(), nullptr, nullptr, &status),
                                                   std::free);
  // When demangling fails the raw type name is used, so the caller still gets some text to show.
  std::string name = status == 0 && demangled ? demangled.get() : aType.name();
  // Cuts after the last "::": in "km::TDevice" it is found at position 2, the first 4 characters
  // go and "TDevice" remains. A name without a scope is left whole.
  if (const size_t scope = name.rfind("::"); scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

// Creates the entry or overwrites its visibility, enabling and reason; Checked is not touched and
// is false in a new entry. Returning the whole map lets a caller go on with at() to set the check
// mark.
TNodeMenuStates& Set(TNodeMenuStates& aStates, const std::string& aName, bool aVisible, const TControlState& aState) {
  TNodeMenuItemState& item = aStates[aName];
  item.Visible = aVisible;
  item.Enabled = aState.Enabled;
  item.Reason = aState.Reason;
  return aStates;
}

// The structure and settings of a device change only while it is not polled.
TControlState WhileNotPolled(bool aPolled) { return ControlState(!aPolled, SStopDevicePollReason); }

// The hint quotes the caption of the item that cures the condition, loaded at the same moment, so
// both are in the same language: the text ends with "Активен" in quotes where the format has %s.
TControlState DeviceActive(bool aActive) {
  return ControlState(aActive, LoadResStringFormat(SMakeDeviceActiveReason, {LoadResString(SActiveMenuItem)}));
}

}  // namespace

// The order here is the order of the menu. Submenu items follow their parent and refer to it by
// name, and an item with an empty parent, such as the information one after the settings, is back
// at the top level.
const std::vector<TNodeMenuItem>& DevicePopupMenuItems() {
  // Built once, on the first call, and shared by later callers by reference. The entries hold
  // pointers to the resource strings and not loaded text, so the list itself doesn't depend on the
  // language.
  static const std::vector<TNodeMenuItem> items = Joined({
      {{"DeviceStartPollMenuItem", &SDeviceStartPollMenuItem, img::Start},
       {"DeviceStopPollMenuItem", &SDeviceStopPollMenuItem, img::Stop},
       {"DeviceActiveMenuItem", &SActiveMenuItem, -1, "", true},
       kSeparator,
       {"DeviceViewStatisticMenuItem", &SViewStatisticMenuItem, kDatabase}},
      StatisticItems("Device", "DeviceViewStatisticMenuItem"),
      {kSeparator,
       {"AddChannelMenuItem", &SAddChannelMenuItem, kAddChannel},
       kSeparator,
       {"DeviceControlMenuItem", &SDeviceControlMenuItem, kDeviceControl},
       {"DeviceAdditionalMenuItem", &SDeviceAdditionalMenuItem, kDeviceAdditional},
       kSeparator,
       {"RecalculateCalculatedParametersMenuItem", &SRecalculateCalculatedParametersMenuItem, kFunctionRefresh},
       kSeparator,
       {"DeviceSettingsMenuItem", &SSettingsMenuItem, kSettings},
       {"CommonSettingsMenuItem", &SCommonSettingsMenuItem, img::Device, "DeviceSettingsMenuItem"},
       {"CommunicationTerminalMenuItem", &SCommunicationTerminalMenuItem, kConnection, "DeviceSettingsMenuItem"},
       {"NotificationsMenuItem", &SNotificationsMenuItem, kNotifications, "DeviceSettingsMenuItem"},
       {"DataExportMenuItem", &SDataExportMenuItem, kDataExport, "DeviceSettingsMenuItem"},
       {"DeviceInformationMenuItem", &SInformationMenuItem, kInfo},
       kSeparator,
       {"DeleteDeviceMenuItem", &SDeleteDeviceMenuItem, kCross}},
  });
  return items;
}

// Both activity items use the same caption string as the device menu, but the item names differ by
// node kind. The picture index -1 leaves the place to the check mark.
const std::vector<TNodeMenuItem>& ChannelPopupMenuItems() {
  static const std::vector<TNodeMenuItem> items = Joined({
      {{"ChannelActiveMenuItem", &SActiveMenuItem, -1, "", true},
       kSeparator,
       {"ChannelViewStatisticMenuItem", &SViewStatisticMenuItem, kDatabase}},
      StatisticItems("Channel", "ChannelViewStatisticMenuItem"),
      {kSeparator,
       {"AddMeasuredParameterMenuItem", &SAddMeasuredParameterMenuItem, img::MeasuredParameter},
       {"AddCalculatedParameterMenuItem", &SAddCalculatedParameterMenuItem, kFunction},
       kSeparator,
       {"RenameChannelMenuItem", &SRenameChannelMenuItem, kRenameChannel},
       {"ChannelInformationMenuItem", &SInformationMenuItem, kInfo},
       kSeparator,
       {"DeleteChannelMenuItem", &SDeleteChannelMenuItem, kCross}},
  });
  return items;
}

// The settings submenu lists the pages of all parameter kinds together; ParameterPopupMenuStates
// hides those that don't apply to the parameter at hand.
const std::vector<TNodeMenuItem>& ParameterPopupMenuItems() {
  static const std::vector<TNodeMenuItem> items = Joined({
      {{"ParameterActiveMenuItem", &SActiveMenuItem, -1, "", true},
       kSeparator,
       {"ParameterViewStatisticMenuItem", &SViewStatisticMenuItem, kDatabase}},
      StatisticItems("Parameter", "ParameterViewStatisticMenuItem"),
      {kSeparator,
       {"ParameterSettingsMenuItem", &SSettingsMenuItem, kSettings},
       {"CommonParameterSettingsMenuItem", &SCommonSettingsMenuItem, img::MeasuredParameter,
        "ParameterSettingsMenuItem"},
       {"ThresholdsSettingsMenuItem", &SThresholdsSettingsMenuItem, kRedFlag, "ParameterSettingsMenuItem"},
       {"CalculationSettingsMenuItem", &SCalculationSettingsMenuItem, kFunction, "ParameterSettingsMenuItem"},
       {"ReadSettingsMenuItem", &SReadSettingsMenuItem, kReadFromDevice, "ParameterSettingsMenuItem"},
       {"OPCSettingsMenuItem", &SOPCSettingsMenuItem, kOPC, "ParameterSettingsMenuItem"},
       {"ParameterInformationMenuItem", &SInformationMenuItem, kInfo},
       kSeparator,
       {"DeleteParameterMenuItem", &SDeleteParameterMenuItem, kCross}},
  });
  return items;
}

// Works on the facts alone and touches no device, so any state can be computed from a filled
// struct. Items without an entry here, the statistics views and the common settings, keep the
// defaults and depend on their parent submenu being reachable.
TNodeMenuStates DevicePopupMenuStates(const TDeviceMenuFacts& f) {
  TNodeMenuStates s;
  // The default-constructed state stands for an item without a condition; idle is shared by
  // everything that changes the device and so has to wait until polling stops.
  const TControlState idle = WhileNotPolled(f.Polled), always;
  // Start and stop have opposite visibility, so exactly one of them shows. Starting also needs an
  // active device, while stopping has no condition, so that a running poll can be ended whatever
  // the activity flag says.
  Set(s, "DeviceStartPollMenuItem", !f.Polled, DeviceActive(f.Active));
  Set(s, "DeviceStopPollMenuItem", f.Polled, always);
  // at() finds the entry Set has just written. The two names must match, or at() throws
  // std::out_of_range.
  Set(s, "DeviceActiveMenuItem", true, idle).at("DeviceActiveMenuItem").Checked = f.Active;
  // Only a maker's instrument has to be identified first. With MakersInstrument true and
  // Initialized false the condition is false and the hint asks for a poll; for other devices the
  // first half is already true.
  Set(s, "DeviceViewStatisticMenuItem", f.Statisticable,
      ControlState(!f.MakersInstrument || f.Initialized, SDeviceNotIdentifiedReason));
  // A device with a fixed structure doesn't offer adding channels at all: the item is hidden and
  // not just disabled.
  Set(s, "AddChannelMenuItem", !f.IsFixed, idle);
  // With a count of 0 the submenu would open empty, so it is hidden. Control needs only an active
  // device and stays usable during polling.
  Set(s, "DeviceControlMenuItem", f.ControlMenuVisibleItems > 0, DeviceActive(f.Active));
  // Unlike the control submenu, the additional actions also need the polling to be stopped.
  Set(s, "DeviceAdditionalMenuItem", f.AdditionalMenuVisibleItems > 0, AllOf({DeviceActive(f.Active), idle}));
  // Two different questions: any calculated parameter makes the item show, but enabling it takes
  // one whose formula uses this device's values only. With calculated parameters that all read
  // other devices the item is visible, disabled and explained by its hint.
  Set(s, "RecalculateCalculatedParametersMenuItem", f.HasCalculatedParameters,
      AllOf({idle, ControlState(f.AtLeastOneInternalCalculatedParameter, SNoInternalCalculatedParameterReason)}));
  // Disabling the parent closes the whole settings submenu during a poll; its items below repeat
  // the condition and add their own visibility.
  Set(s, "DeviceSettingsMenuItem", true, idle);
  Set(s, "CommunicationTerminalMenuItem", f.HasTerminalClasses, idle);
  Set(s, "NotificationsMenuItem", f.Pollable, idle);
  Set(s, "DataExportMenuItem", f.Statisticable, idle);
  // The identifiers are of use to service staff more than to operators, so the item shows only if
  // Ctrl was held when the menu was called.
  Set(s, "DeviceInformationMenuItem", f.CtrlHeld, always);
  Set(s, "DeleteDeviceMenuItem", true, idle);
  return s;
}

// Takes the device's part of the conditions from the same struct, since a channel has no polling
// state of its own. The statistics submenu has no entry and so stays visible and enabled, even
// during a poll.
TNodeMenuStates ChannelPopupMenuStates(const TChannelMenuFacts& f) {
  TNodeMenuStates s;
  const TControlState idle = WhileNotPolled(f.Polled);
  // Hidden only for the single channel of a fixed device. A fixed device with 2 channels shows it,
  // and so does a device with 1 channel that isn't fixed.
  Set(s, "ChannelActiveMenuItem", !(f.DeviceIsFixed && f.DeviceChannelCount <= 1), idle)
      .at("ChannelActiveMenuItem")
      .Checked = f.Active;
  // A measured parameter needs both a changeable structure and a communication terminal to be read
  // through; a calculated one, next, needs neither and is offered on every channel.
  Set(s, "AddMeasuredParameterMenuItem", !f.DeviceIsFixed && f.DeviceWithCommunicationTerminal, idle);
  Set(s, "AddCalculatedParameterMenuItem", true, idle);
  Set(s, "RenameChannelMenuItem", true, idle);
  Set(s, "ChannelInformationMenuItem", f.CtrlHeld, {});
  Set(s, "DeleteChannelMenuItem", !f.DeviceIsFixed, idle);
  return s;
}

// The common and thresholds pages have no entry, so they show for every parameter kind; during
// polling they are cut off by the disabled settings submenu.
TNodeMenuStates ParameterPopupMenuStates(const TParameterMenuFacts& f) {
  TNodeMenuStates s;
  const TControlState idle = WhileNotPolled(f.Polled);
  Set(s, "ParameterActiveMenuItem", !f.Fixed, idle).at("ParameterActiveMenuItem").Checked = f.Active;
  Set(s, "ParameterSettingsMenuItem", true, idle);
  // The three pages below are chosen by the parameter's class. Read settings need a further
  // condition: a fixed parameter doesn't show them even if it belongs to the family.
  Set(s, "CalculationSettingsMenuItem", f.Calculated, idle);
  Set(s, "ReadSettingsMenuItem", f.ReadSettingsFamily && !f.Fixed, idle);
  Set(s, "OPCSettingsMenuItem", f.OPC, idle);
  Set(s, "ParameterInformationMenuItem", f.CtrlHeld, {});
  Set(s, "DeleteParameterMenuItem", f.Deletable, idle);
  return s;
}

// Reads each value once into the struct, so the menu is computed from one set of answers and not
// from a device that may change between items.
TDeviceMenuFacts DeviceMenuFacts(TDevice& aDevice, bool aCtrlHeld) {
  TDeviceMenuFacts f;
  f.Polled = aDevice.IsExchangeUp();
  f.Active = aDevice.Active();
  f.Statisticable = aDevice.Statisticable();
  f.Pollable = aDevice.Pollable();
  // For a device of another class the defaults stay: not a maker's instrument, and Initialized
  // true.
  if (const auto* makers = dynamic_cast<const TKavexDevice*>(&aDevice)) {
    f.MakersInstrument = true;
    f.Initialized = makers->Initialized();
  }
  f.IsFixed = aDevice.IsFixed();
  // Counts visible items and not all items, so a submenu whose entries are all hidden counts as 0
  // and disappears from the device menu.
  f.ControlMenuVisibleItems = VisibleMenuItemsCount(aDevice.DeviceControlPopupMenu());
  f.AdditionalMenuVisibleItems = VisibleMenuItemsCount(aDevice.DeviceAdditionalPopupMenu());
  f.HasCalculatedParameters = !aDevice.CalculatedParameters().empty();
  f.AtLeastOneInternalCalculatedParameter = AtLeastOneInternalCalculatedParameter(aDevice);
  f.HasTerminalClasses = aDevice.DeviceWithCommunicationTerminal();
  f.CtrlHeld = aCtrlHeld;
  return f;
}

// The activity comes from the channel; the rest describes its device.
TChannelMenuFacts ChannelMenuFacts(const TChannel& aChannel, bool aCtrlHeld) {
  TChannelMenuFacts f;
  f.Active = aChannel.Active();
  f.CtrlHeld = aCtrlHeld;
  // A channel without an owner keeps the defaults of the struct, that is, not polled, not fixed
  // and one channel, so its items come out enabled.
  if (const TDevice* device = aChannel.Owner()) {
    f.Polled = device->IsExchangeUp();
    f.DeviceIsFixed = device->IsFixed();
    f.DeviceChannelCount = static_cast<int>(device->Channels().size());
    f.DeviceWithCommunicationTerminal = device->DeviceWithCommunicationTerminal();
  }
  return f;
}

// Finds the parameter's kind by its run-time class. The pointer form of dynamic_cast gives null
// for another class and doesn't throw, so each test is a plain yes or no, and derived classes
// count as well.
TParameterMenuFacts ParameterMenuFacts(const TParameter& aParameter, bool aCtrlHeld) {
  TParameterMenuFacts f;
  // Without an owner device the parameter is taken as not polled.
  if (const TDevice* device = aParameter.OwnerDevice()) f.Polled = device->IsExchangeUp();
  f.Active = aParameter.Active();
  f.Fixed = aParameter.Fixed();
  f.Calculated = dynamic_cast<const TCalculatedParameter*>(&aParameter) != nullptr;
  f.ReadSettingsFamily = dynamic_cast<const TModbusParameter*>(&aParameter) != nullptr ||
                         dynamic_cast<const TKavexParameter*>(&aParameter) != nullptr;
  f.OPC = dynamic_cast<const TOPCParameter*>(&aParameter) != nullptr;
  f.Deletable = aParameter.Deletable();
  f.CtrlHeld = aCtrlHeld;
  return f;
}

// Unsigned matters for the printed form: D1 of 0x0000002A shows as 42, and 0xFFFFFFFF as
// 4294967295 and not as -1.
uint32_t ShortIdentifier(const TGUID& aGUID) { return aGUID.D1; }

// Parameter leaves the switch by break and shares the final return, which also covers a value
// outside the enumeration.
std::string NodeInformationCaption(TNodeKind aKind) {
  switch (aKind) {
    case TNodeKind::Device: return LoadResString(SDeviceInformation);
    case TNodeKind::Channel: return LoadResString(SChannelInformation);
    case TNodeKind::Parameter: break;
  }
  return LoadResString(SParameterInformation);
}

// Takes the class name ready made, from DeviceClassName or ParameterClassName for example, so it
// needs no model object.
std::string NodeInformationText(TNodeKind aKind, const TGUID& aGUID, const std::string& aClassName) {
  struct TLabels {
    const TResourceString *Full, *Short, *Class;
  };
  // Everything that is neither a device nor a channel gets the parameter labels, the same fallback
  // as in NodeInformationCaption.
  const TLabels labels =
      aKind == TNodeKind::Device    ? TLabels{&SDeviceFullIdentifier, &SDeviceShortIdentifier, &SDeviceClass}
      : aKind == TNodeKind::Channel ? TLabels{&SChannelFullIdentifier, &SChannelShortIdentifier, &SChannelClass}
                                    : TLabels{&SParameterFullIdentifier, &SParameterShortIdentifier, &SParameterClass};
  auto line = [](const TResourceString* aLabel, const std::string& aValue) {
    return LoadResString(*aLabel) + ": " + aValue;
  };
  // Line breaks stand between the three lines, with none after the last.
  return line(labels.Full, aGUID.ToString()) + "\n" + line(labels.Short, std::to_string(ShortIdentifier(aGUID))) +
         "\n" + line(labels.Class, aClassName);
}

// The name registered for the device type comes first; the C++ class name is only the fallback for
// a type with no registered class.
std::string DeviceClassName(const TDevice& aDevice) {
  if (const TDeviceClass* deviceClass = FindDeviceClass(aDevice.DeviceType().Identifier))
    return deviceClass->ClassName();
  return RunTimeClassName(typeid(aDevice));
}

// Same order of choice as in DeviceClassName, looked up by the parameter's identifier.
std::string ParameterClassName(const TParameter& aParameter) {
  if (const TParameterClass* parameterClass = FindParameterClass(aParameter.ParameterIdentifier()))
    return parameterClass->ClassName;
  return RunTimeClassName(typeid(aParameter));
}

// The number comes from the count alone, and names in use are not looked at: 0 channels give
// number 1, 2 channels give number 3.
std::string NewChannelNameProposal(size_t aChannelCount) {
  return LoadResString(SChannel) + " " + std::to_string(aChannelCount + 1);
}

// Every check comes before StartPolling, so a refusal by exception leaves both devices as they
// were. The caller has to catch std::runtime_error and show its text, which is already in the
// user's language.
void StartDevicePollingWithDataSource(TDevice& aDevice) {
  // The cast gives null both for another kind of terminal and for no terminal at all; such a
  // device goes straight to StartPolling.
  const auto* internal = dynamic_cast<const ICommunicationTerminalXMVInternal*>(aDevice.CommunicationTerminal().get());
  if (internal) {
    // The reference found here is held through the checks below.
    if (TDeviceRef source = FindDevice(internal->DataSource())) {
      if (!source->Active()) throw std::runtime_error(LoadResString(SDataSourceDeviceNotActive));
      // The right is checked on the window that holds the source. A source found in no window has
      // nothing to check and is not refused.
      if (TDevicesTreeFrameRef frame = FindDevicesTreeFrame(*source); frame && !UserObjectAccessible(frame->GUID()))
        throw std::runtime_error(LoadResString(SDataSourceDevicePollNotPermitted));
    }
  }
  // The polling of a device starts its data source first.
  aDevice.StartPolling();
}

// Each entry ties a string defined above to its English text. The %s of SMakeDeviceActiveReason
// must stay in both languages, because DeviceActive fills it with the caption of the activity
// item.
void RegisterDevicesTreeNodeMenusTexts() {
  AddEnglishResourceStrings({
      {&SDeviceStartPollMenuItem, "Start device poll"},
      {&SDeviceStopPollMenuItem, "Stop device poll"},
      {&SActiveMenuItem, "Active"},
      {&SViewStatisticMenuItem, "View statistics"},
      {&SChartStatisticMenuItem, "Chart"},
      {&SGridStatisticMenuItem, "Grid"},
      {&SAnalysisStatisticMenuItem, "Summary"},
      {&SAddChannelMenuItem, "Add channel"},
      {&SDeviceControlMenuItem, "Device control"},
      {&SDeviceAdditionalMenuItem, "Additional actions"},
      {&SRecalculateCalculatedParametersMenuItem, "Recalculate calculated parameters values"},
      {&SSettingsMenuItem, "Settings"},
      {&SCommonSettingsMenuItem, "Common settings"},
      {&SCommunicationTerminalMenuItem, "Communication"},
      {&SNotificationsMenuItem, "Notifications"},
      {&SDataExportMenuItem, "Data export"},
      {&SInformationMenuItem, "Information"},
      {&SDeleteDeviceMenuItem, "Delete device"},
      {&SAddMeasuredParameterMenuItem, "Add measured parameter"},
      {&SAddCalculatedParameterMenuItem, "Add calculated parameter"},
      {&SRenameChannelMenuItem, "Rename channel"},
      {&SDeleteChannelMenuItem, "Delete channel"},
      {&SThresholdsSettingsMenuItem, "Thresholds settings"},
      {&SCalculationSettingsMenuItem, "Calculation settings"},
      {&SReadSettingsMenuItem, "Read settings"},
      {&SOPCSettingsMenuItem, "OPC settings"},
      {&SDeleteParameterMenuItem, "Delete parameter"},
      {&SStopDevicePollReason, "Stop polling the device"},
      {&SMakeDeviceActiveReason, "Make the device active: the \"%s\" item"},
      {&SDeviceNotIdentifiedReason, "Poll the device: its model is not identified yet"},
      {&SNoInternalCalculatedParameterReason,
       "Needs a calculated parameter whose formula uses this device's values only"},
      {&SDataSourceDeviceNotActive, "The data source device is not active!"},
      {&SDataSourceDevicePollNotPermitted, "Insufficient rights to start polling the data source device!"},
      {&SNewChannelCaption, "New channel"},
      {&SRenameChannelCaption, "Renaming"},
      {&SEnterChannelName, "Enter new channel name"},
      {&SDeviceInformation, "Device information"},
      {&SChannelInformation, "Channel information"},
      {&SParameterInformation, "Parameter information"},
      {&SDeviceFullIdentifier, "Device full identifier"},
      {&SDeviceShortIdentifier, "Device short identifier"},
      {&SDeviceClass, "Device class"},
      {&SChannelFullIdentifier, "Channel full identifier"},
      {&SChannelShortIdentifier, "Channel short identifier"},
      {&SChannelClass, "Channel class"},
      {&SParameterFullIdentifier, "Parameter full identifier"},
      {&SParameterShortIdentifier, "Parameter short identifier"},
      {&SParameterClass, "Parameter class"},
  });
}

}  // namespace km
