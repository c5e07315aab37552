/*
 * Supplies the windows, dialogs and frames the window tests walk through, as a list of names with
 * functions that build a fresh widget filled with sample data. Small helpers turn a constructor
 * call, a monitoring element or a question text into such a function; windows that need more steps
 * have a lambda of their own. The list is built once, but a widget is made when its function is
 * called, in the language set at that moment. The caller owns the widget and frees it, so what a
 * widget refers to must be held by the function, the widget or a static.
 */
#include "WindowFactories.h"

#include "ShellTestSupport.h"

#include "dialogs/ui/AutobackupSettingsFormUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/NotificationSettingsFormUnit.h"
#include "dialogs/ui/NotificationsFormUnit.h"
#include "dialogs/ui/RecipientsFormUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "dialogs/ui/ScheduleSettingsFormUnit.h"
#include "dialogs/ui/SchedulesSettingsFormUnit.h"
#include "model/UserUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "navigation/ui/MonitoringElementWidgetUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "tests/support/MeasurementDevice.h"
#include "navigation/ui/MonitoringElementSettingsFormUnit.h"
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "navigation/DeviceCommandsModelUnit.h"
#include "shell/AboutFormUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/SplashFormUnit.h"

#include <QMessageBox>
#include "shell/UsersFormUnit.h"
#include "shell/WebPageFormUnit.h"
#include "statistics/InputDialogRulesUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/WindowAutoreportUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/JournalFrameViewUnit.h"
#include "dialogs/ui/GSMSettingsFormUnit.h"
#include "dialogs/ui/MessengerSettingsFormUnit.h"
#include "dialogs/ui/SMTPSettingsFormUnit.h"
#include "dialogs/ui/MQTTExporterSettingsFormUnit.h"
#include "dialogs/ui/OPCServerSettingsFormUnit.h"
#include "dialogs/ui/TCPServerSettingsFormUnit.h"
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "dialogs/ui/ModbusParameterSettingsFrameUnit.h"
#include "dialogs/ui/OPCParameterSettingsFrameUnit.h"
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "dialogs/ui/PolynomialCoefficientsFormUnit.h"
#include "dialogs/ui/TreeViewSelectionFormUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "dialogs/ui/KavexPassiveJSONWiFiConfigurationFormUnit.h"
#include "dialogs/ui/SelectRemoteDeviceFormUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "dialogs/ui/AddParameterFormUnit.h"
#include "dialogs/ui/ParameterSettingsFormUnit.h"
#include "dialogs/ui/ThresholdSettingsFormUnit.h"
#include "dialogs/ui/ThresholdsSettingsFrameUnit.h"
#include "model/ChannelUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "dialogs/ui/AddDeviceFormUnit.h"
#include "dialogs/ui/DeviceDataExportSettingsFormUnit.h"
#include "dialogs/ui/AddXMVDeviceFormUnit.h"
#include "dialogs/ui/DataSourceClientsFormUnit.h"
#include "instruments/DeviceTOVK3LUnit.h"

namespace km::test {

namespace {

// Turns a constructor call into a function that can repeat it. The arguments are taken by value
// and kept in the function, so it can be called again, for instance once for each language, and
// builds the widget from the same values. Their types are deduced from the call, which is why the
// entries below spell out std::string, int64_t or a pointer type where the constructor should get
// exactly that.
template <class T, class... TArgs>
std::function<std::unique_ptr<QWidget>()> Make(TArgs... aArgs) {
  // The captured copies are constant inside the lambda, so T's constructor cannot take them by
  // non-const reference or move from them, and std::function needs them to be copyable. Windows
  // that take such arguments are made by their own lambdas below. Deleting through the QWidget
  // pointer is sound because its destructor is virtual.
  return [=] { return std::unique_ptr<QWidget>(new T(aArgs...)); };
}

// A sample user for the dialogs that show a list of users. A new object is made at each call, so
// what one window does to its users does not reach the next window.
TUserPtr User(const std::string& aName, bool aAdmin) {
  auto user = std::make_shared<TUser>();
  user->SetName(aName);
  user->SetAdmin(aAdmin);
  return user;
}

// A monitoring element's settings dialog that frees its element with itself.
template <class T>
std::function<std::unique_ptr<QWidget>()> MakeElementSettingsForm() {
  // Captures nothing: the element and the form are both made anew when the function runs, so two
  // windows do not share an element.
  return [] {
    // The form is given a reference to the element, which therefore has to outlive it. That rules
    // out a local object, which would be gone when the function returns.
    auto* element = new T();
    auto form = std::make_unique<TMonitoringElementSettingsForm>(*element, 10);
    // Qt emits destroyed from the base class destructors, when the form's own destructor has
    // already finished, so that destructor can still use the element. The lambda holds the
    // element's pointer and is the one place that frees it; nothing else may delete the element.
    QObject::connect(form.get(), &QObject::destroyed, [element] { delete element; });
    return std::unique_ptr<QWidget>(std::move(form));
  };
}

// A monitoring element's widget that frees its element with itself.
template <class T>
std::function<std::unique_ptr<QWidget>()> MakeElement() {
  // The same pairing as for the settings form: a new element for each widget, reached by reference
  // and freed through the widget's destroyed signal.
  return [] {
    auto* element = new T();
    // Called before the widget is made, so that the widget is built over an element that is
    // already adjusted.
    element->Adjust();
    auto widget = std::make_unique<TMonitoringElementWidget>(*element);
    QObject::connect(widget.get(), &QObject::destroyed, [element] { delete element; });
    return std::unique_ptr<QWidget>(std::move(widget));
  };
}

// The message box of a question of the device commands.
std::function<std::unique_ptr<QWidget>()> MakeQuestion(const TResourceString& aText, TUserQuestion::TKind aKind,
                                                       bool aYesNo) {
  // The text is captured by reference, so aText must outlive the static list: pass a resource
  // string defined at namespace scope, not a temporary or a local. The two flags are captured by
  // value, as the parameters end with this call.
  return [&aText, aKind, aYesNo] {
    // True asks with Yes and No, as the technical number and data source deletion questions do;
    // false asks with OK and Cancel, as the poll period warning does.
    const auto buttons = aYesNo ? TUserQuestion::TButtons::YesNo : TUserQuestion::TButtons::OKCancel;
    // The wording is loaded here, when the box is made, and not when the list is built. The list
    // is built once while the tests switch languages, so a wording loaded earlier would stay in
    // the language of the first run.
    return std::unique_ptr<QWidget>(CreateQuestionBox({LoadResString(aText), aKind, buttons, true}));
  };
}

// 10.03.2026 12:00 and 13:00 UTC.
constexpr int64_t kStart = 1773144000000, kEnd = 1773147600000;
// Two objects whose addresses serve as the keys of the lines in ListBoxOrderingForm. They are at
// namespace scope so that the pointers stay valid as long as a form may hold them, and being
// separate objects they have different addresses.
const int kFirst = 1, kSecond = 2;

}  // namespace

// Returns the same list at each call; the first call builds it. The tests go through it in this
// order and put the name into their failure messages, so a window listed twice with different
// contents needs a name of its own, as the "-text", "-bar" and "-Remote" entries have.
const std::vector<TWindowFactory>& WindowFactories() {
  // The braces copy the entries into the vector, so a function in the list must be copyable. Data
  // that can only be moved has to be created inside the lambda, not captured by it. Anything that
  // depends on the language belongs inside the lambda too.
  static const std::vector<TWindowFactory> factories = {
      {"MainForm",
       [] {
         // The options are moved into the form, so they are filled afresh at each call.
         TMainFormOptions options;
         // The tests set the language themselves before they make a window, so the form is told
         // not to select one.
         options.SelectLanguage = false;
         auto form = std::make_unique<TMainForm>(std::move(options));
         // With a captioned frame attached, the main window is checked together with a document in
         // it and not just empty.
         auto* frame = new TTestFrame(true);
         frame->SetCaption("T-101 boiler house");
         form->WireAttachableFrame(frame);
         form->AttachFrame(frame, true);
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"AboutForm", Make<TAboutForm>()},
      {"LoaderSplashForm", [] { return std::unique_ptr<QWidget>(new TLoaderSplashForm({})); }},
      {"ProgressForm",
       [] { return std::unique_ptr<QWidget>(new TProgressForm(nullptr, "T-101 copy", "T-101 step 1", 100, true)); }},
      {"MemoForm", Make<TMemoForm>(std::string("T-101 journal"), std::string("T-101 line 1\r\nT-101 line 2"), true)},
      {"DeletePromptForm",
       Make<TDeletePromptForm>(std::string("T-101 deletion"), std::string("T-101 delete?"), std::string("T-101 sure"))},
      {"StringGridSelectionForm",
       [] {
         return std::unique_ptr<QWidget>(
             new TStringGridSelectionForm("T-101 objects", {"T-101 name", "T-101 kind"},
                                          TStringRows{{"T-101 boiler house", "tree"}, {"Store", "chart"}}, true));
       }},
      {"InputDateTimePeriodForm",
       Make<TInputDateTimePeriodForm>(std::string("T-101 period"), std::string("T-101 report"), kStart, kEnd)},
      {"WebPageForm", Make<TWebPageForm>(std::string("<p>version 2.0</p>"), std::string("T-101 news"),
                                         std::string("T-101 download"), std::string("T-101 later"))},
      {"LoginForm",
       [] {
         return std::unique_ptr<QWidget>(new TLoginForm({User("admin", true), User("operator", false)}, "operator"));
       }},
      {"UserSettingsForm",
       [] {
         // Lives as long as the program: the form keeps a reference.
         static TUser user;
         // The user is shared by the forms of successive calls, so the name is set again each
         // time; anything else a form changed in it would carry over.
         user.SetName("operator");
         return std::unique_ptr<QWidget>(new TUserSettingsForm(user, true));
       }},
      {"UserForm",
       [] {
         return std::unique_ptr<QWidget>(new TUserForm({User("admin", true), User("operator", false)}));
       }},
      {"PickColorForm", Make<TPickColorForm>(std::string("T-101 colour"), uint32_t{0xFF3080C0})},
      {"EditExportSizeForm", Make<TEditTwoNumbersForm>(0, double(MinExportSize), double(MaxExportSize))},
      {"EditYBoundariesForm",
       [] {
         // The limits come close to the largest double, about 1.8e308, so practically any boundary
         // can be entered. Their difference, 2e308, is beyond that range and would be infinite.
         auto form = std::make_unique<TEditTwoNumbersForm>(2, -1e308, 1e308);
         // The class also serves the export size dialog above, which keeps the kind it is
         // constructed with; here the kind is switched before the form is shown.
         form->SetKind(TEditTwoNumbersForm::TKind::YBoundaries);
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"ListBoxOrderingForm",
       [] {
         return std::unique_ptr<QWidget>(
             new TListBoxOrderingForm("Lines", {{&kFirst, "T-101 line 1"}, {&kSecond, "T-101 line 2"}}));
       }},
      {"InputTimeForm",
       Make<TInputTimeForm>(std::string("T-101 time"), std::string("T-101 record"), int64_t{3600000}, int64_t{-1})},
      {"InputTimeSpanForm",
       Make<TInputTimeSpanForm>(std::string("T-101 span"), std::string("T-101 frame"), int64_t{90000000})},
      {"ScheduleSettingsForm", Make<TScheduleSettingsForm>()},
      {"SchedulesSettingsForm", Make<TSchedulesSettingsForm>()},
      {"AutobackupSettingsForm", Make<TAutobackupSettingsForm>()},
      {"StatisticViewSettingsForm", Make<TStatisticViewSettingsForm>(std::vector<const TParameter*>{})},
      {"AddStatisticViewForm",
       Make<TAddStatisticViewForm>(TStatisticViewFamily::Chart, std::vector<const TParameter*>{})},
      {"AutoreportSettingsForm",
       [] {
         // The report lives only until this function returns, while the form is shown later. This
         // works as long as the form is finished with the report when GetSettings returns and
         // keeps no reference to it.
         TAutoreportGrid autoreport(nullptr);
         auto form = std::make_unique<TAutoreportSettingsForm>();
         form->GetSettings(autoreport);
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"CommunicationTerminalSettingsForm",
       [] {
         // This entry and "CommunicationTerminalSettingsForm-Remote" below divide the terminal
         // classes between them. A class missing from both lists has its settings checked by
         // neither, so a new terminal goes into one of them.
         auto form = std::make_unique<TCommunicationTerminalSettingsForm>();
         // Every frame is a child of the host, the hidden ones too.
         form->CommunicationTerminalSettingsFrame->AdjustAvailableCommunicationTerminals(
             {&TCommunicationTerminalKavexCOM::StaticClass(), &TCommunicationTerminalKavexUSB::StaticClass(),
              &TCommunicationTerminalKavexUDP::StaticClass(), &TCommunicationTerminalKavexWiFi::StaticClass(),
              &TCommunicationTerminalKavexBLE::StaticClass(), &TCommunicationTerminalModbusRTU::StaticClass()});
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"NotificationSettingsForm",
       [] {
         // The rule is static because it must still be there while the form made from it is in
         // use. Successive forms work on the same rule.
         static TEmailNotification rule(nullptr);
         return std::unique_ptr<QWidget>(new TNotificationSettingsForm(nullptr, rule));
       }},
      {"CommandLineNotificationSettingsForm",
       [] {
         // The same form class as the entry above, given another kind of rule, so that the
         // settings of both kinds are checked.
         static TCommandLineNotification rule(nullptr);
         return std::unique_ptr<QWidget>(new TNotificationSettingsForm(nullptr, rule));
       }},
      {"NotficationsForm", Make<TNotficationsForm>(static_cast<TDevice*>(nullptr))},
      {"RecipientsForm",
       [] {
         TTelegramRecipients chats;
         chats.SetName("T-101 chat");
         chats.Chats() = {{"-100123", "T-101 shift"}};
         return std::unique_ptr<QWidget>(new TRecipientsForm(chats));
       }},
      {"RecipientInputForm",
       [] {
         // The temporary recipients and model exist until the whole expression ends, which covers
         // the form's constructor. The prompts come from the model, so the dialog is checked with
         // the prompts that model gives.
         return std::unique_ptr<QWidget>(
             new TRecipientInputForm(TRecipientsModel(TViberRecipients()).EntryPrompts(), {"abc==", "T-101 foreman"}));
       }},
      {"TextMonitoringElement", MakeElement<TTextMonitoringElement>()},
      {"BarMonitoringElement", MakeElement<TBarMonitoringElement>()},
      {"ArrowMonitoringElement", MakeElement<TArrowMonitoringElement>()},
      {"DevicesTreeFrame",
       [] {
         // A data side of its own, outside the program's list of windows.
         auto document = std::make_shared<TDevicesTreeFrame>(true);
         document->SetCaption("T-101 tree");
         // The local pointer goes when the function returns, so it is the view's share that keeps
         // the document alive. The other frame views below are built the same way.
         return std::unique_ptr<QWidget>(new TDevicesTreeFrameView(document));
       }},
      {"SelectDeviceTreeElementForm",
       [] {
         return std::unique_ptr<QWidget>(
             new TSelectDeviceTreeElementForm("T-101 parameters", {TAcceptableClass::Parameter}, nullptr, true));
       }},
      {"MonitoringFrame",
       [] {
         // A data side of its own, outside the program's list of windows, with each kind of element.
         auto document = std::make_shared<TMonitoringFrame>(true);
         document->SetCaption("T-101 panel");
         auto text = std::make_unique<TTextMonitoringElement>();
         text->SetText("T-101");
         // Adjusted after the text is set, so that the adjustment works with "T-101" and not with
         // the text a new element starts with.
         text->Adjust();
         // The document takes the element over, so unlike in MakeElement no connection to
         // destroyed is needed to free it.
         document->AddMonitoringElement(std::move(text));
         auto bar = std::make_unique<TBarMonitoringElement>();
         // The bar and the arrow get positions of their own, (0, 50) and (200, 50), so that the
         // elements do not all lie at the same point.
         bar->SetPosition(0, 50);
         document->AddMonitoringElement(std::move(bar));
         auto arrow = std::make_unique<TArrowMonitoringElement>();
         arrow->SetPosition(200, 50);
         document->AddMonitoringElement(std::move(arrow));
         return std::unique_ptr<QWidget>(new TMonitoringFrameView(document));
       }},
      {"MonitoringElementSettingsForm-text", MakeElementSettingsForm<TTextMonitoringElement>()},
      {"MonitoringElementSettingsForm-bar", MakeElementSettingsForm<TBarMonitoringElement>()},
      {"MonitoringElementSettingsForm-arrow", MakeElementSettingsForm<TArrowMonitoringElement>()},
      {"MonitoringFrameBackgroundSettingsForm",
       [] {
         TMonitoringFrame frame(false);
         return std::unique_ptr<QWidget>(new TMonitoringFrameBackgroundSettingsForm(frame));
       }},
      {"GridStatisticFrame",
       [] {
         auto document = std::make_shared<TGridStatisticFrame>(true);
         document->SetCaption("T-101 grid");
         return std::unique_ptr<QWidget>(new TGridStatisticFrameView(document));
       }},
      {"JournalFrame",
       [] {
         auto document = std::make_shared<TJournalFrame>(true);
         document->SetCaption("T-101 journal");
         return std::unique_ptr<QWidget>(new TJournalFrameView(document));
       }},
      {"SMTPSettingsForm", Make<TSMTPSettingsForm>()},
      {"GSMSettingsForm",
       [] {
         // The form gets its port names from this function. With two fixed names the dialog is
         // filled alike on a machine that has no such ports.
         return std::unique_ptr<QWidget>(new TGSMSettingsForm([] {
           return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0"};
         }));
       }},
      {"TelegramSettingsForm", Make<TTelegramSettingsForm>()},
      {"ViberSettingsForm", Make<TViberSettingsForm>()},
      {"ParameterCommonSettingsFrame",
       [] {
         auto frame = std::make_unique<TParameterCommonSettingsFrame>();
         // The result of the lookup is dereferenced at once, so the parameter class must be
         // registered before the window is made. The same holds for the Kavex, Modbus and OPC
         // frames below.
         frame->ApplyRestrictions(*FindParameterClass(TModbusDoubleParameter::ClassIdentifier()));
         return std::unique_ptr<QWidget>(std::move(frame));
       }},
      {"KavexParameterSettingsFrame",
       [] {
         auto frame = std::make_unique<TKavexParameterSettingsFrame>();
         frame->ApplyRestrictions(*FindParameterClass(TKavexIntegerParameter::ClassIdentifier()));
         return std::unique_ptr<QWidget>(std::move(frame));
       }},
      {"ModbusParameterSettingsFrame",
       [] {
         auto frame = std::make_unique<TModbusParameterSettingsFrame>();
         frame->ApplyRestrictions(*FindParameterClass(TModbusDoubleParameter::ClassIdentifier()));
         return std::unique_ptr<QWidget>(std::move(frame));
       }},
      {"CalculationSettingsFrame", Make<TCalculationSettingsFrame>()},
      {"OPCParameterSettingsFrame",
       [] {
         auto frame = std::make_unique<TOPCParameterSettingsFrame>();
         frame->ApplyRestrictions(*FindParameterClass(TOPCDoubleParameter::ClassIdentifier()));
         return std::unique_ptr<QWidget>(std::move(frame));
       }},
      {"PolynomialCoefficientsForm", Make<TPolynomialCoefficientsForm>(6)},
      {"TreeViewSelectionForm",
       [] {
         // The items are held by unique pointers and cannot be copied, so they are built here at
         // each call and moved into the form. An initializer list would have to copy them, hence
         // push_back.
         TTreeViewSelectionItems roots;
         roots.push_back(std::make_unique<TTreeViewSelectionItem>());
         roots.back()->Text = "T-101 boiler";
         return std::unique_ptr<QWidget>(new TTreeViewSelectionForm("T-101 server", std::move(roots)));
       }},
      {"CommunicationTerminalSettingsForm-Remote",
       [] {
         auto form = std::make_unique<TCommunicationTerminalSettingsForm>();
         form->CommunicationTerminalSettingsFrame->AdjustAvailableCommunicationTerminals(
             {&TCommunicationTerminalModbusTCP::StaticClass(), &TCommunicationTerminalOPC::StaticClass(),
              &TCommunicationTerminalXMVInternal::StaticClass(),
              &TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass(), &TCommunicationTerminalXMVMQTT::StaticClass(),
              &TCommunicationTerminalXMVEthernet::StaticClass()});
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"SelectRemoteDeviceForm",
       Make<TSelectRemoteDeviceForm>(
           std::string(R"([{"caption":"T-101 tree","devices":[{"name":"T-101 boiler","techNumber":"12345678"}]}])"))},
      {"KavexPassiveJSONWiFiConfigurationForm", Make<TKavexPassiveJSONWiFiConfigurationForm>()},
      {"ChartStatisticFrame",
       [] {
         auto document = std::make_shared<TChartStatisticFrame>(true);
         document->SetCaption("T-101 chart");
         return std::unique_ptr<QWidget>(new TChartStatisticFrameView(document));
       }},
      {"ThresholdSettingsForm", Make<TThresholdSettingsForm>()},
      {"ThresholdsSettingsFrame", Make<TThresholdsSettingsFrame>()},
      {"ParameterSettingsForm",
       [] {
         auto form = std::make_unique<TParameterSettingsForm>(TParameterSettingsKind::Thresholds);
         // The frame is created without a parent and handed over as a plain pointer, so from here
         // on it is the form's to free.
         form->AddFrame(new TThresholdsSettingsFrame);
         return std::unique_ptr<QWidget>(std::move(form));
       }},
      {"AddParameterForm",
       [] {
         // The form is given a reference to the channel, which must outlive it; the static channel
         // belongs to no device.
         static TChannel channel(nullptr);
         return std::unique_ptr<QWidget>(new TAddParameterForm(TParameterFamily::Kavex, false, channel));
       }},
      {"SummaryStatisticFrame",
       [] {
         auto document = std::make_shared<TSummaryStatisticFrame>(true);
         document->SetCaption("T-101 summary");
         return std::unique_ptr<QWidget>(new TSummaryStatisticFrameView(document));
       }},
      {"DeviceCommonSettingsForm", Make<TDeviceCommonSettingsForm>()},
      {"AddDeviceForm", [] { return std::unique_ptr<QWidget>(new TAddDeviceForm()); }},
      {"DeviceDataExportSettingsForm", Make<TDeviceDataExportSettingsForm>()},
      {"AddXMVDeviceForm", [] { return std::unique_ptr<QWidget>(new TAddXMVDeviceForm(nullptr, nullptr)); }},
      {"DataSourceClientsForm",
       [] {
         // The dialog only names the modem until it refreshes; kept for the program's life.
         static auto* modem = new TDeviceTOVK3L;
         // The form takes the modem by reference. The static is a pointer, so the device is not
         // destroyed at exit along with the static objects.
         return std::unique_ptr<QWidget>(new TDataSourceClientsForm(*modem));
       }},
      {"WebServerSettingsForm", Make<TWebServerSettingsForm>()},
      {"TCPServerSettingsForm", Make<TTCPServerSettingsForm>()},
      {"MQTTExporterSettingsForm", Make<TMQTTExporterSettingsForm>()},
      {"OPCServerSettingsForm", Make<TOPCServerSettingsForm>()},
      {"TechNumberQuestion", MakeQuestion(STechNumberQuestion, TUserQuestion::TKind::Confirmation, true)},
      {"PollPeriodWarning", MakeQuestion(SPollPeriodWarning, TUserQuestion::TKind::Warning, false)},
      {"DataSourceDeletionQuestion",
       MakeQuestion(SDataSourceDeletionQuestion, TUserQuestion::TKind::Confirmation, true)},
      {"DevicesTreeNodePopupMenus",
       [] {
         // A device with a calculated parameter, each node's menu prepared as with Ctrl held.
         static const TDeviceRef device = [] {
           // Made once, at the first call, and kept for the later ones, so the parameter below is
           // added a single time. The lambda that is called at once allows several steps in
           // setting up a constant.
           TDeviceRef made = MakeDeviceRef(MakeTestDevice(1, "T-101"));
           TChannel* channel = made->Channels()[0].get();
           channel->SetName("Line 1");
           channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel))->SetName("Sum");
           // Builds the names from the symbols: a parameter with the symbol "T" is called "P-T".
           // Such a name reads the same in both languages, so it does not depend on the one set
           // when the device was made.
           for (TParameter* parameter : made->Parameters()) parameter->SetName("P-" + parameter->Symbol());
           return made;
         }();
         auto document = std::make_shared<TDevicesTreeFrame>(true);
         document->SetCaption("T-101 tree");
         // The document gets a plain pointer; the static reference above keeps the device alive
         // for it. The device is attached before the view is made, so the view starts with the
         // device in its document.
         document->Attach(device.get());
         auto view = std::make_unique<TDevicesTreeFrameView>(document);
         const TChannel& channel = *device->Channels()[0];
         // Prepares the menus of three kinds of node: the device, its first channel and a
         // parameter. Index 2 is the third parameter of the channel, so the test device must bring
         // at least two besides the one added above. The menus are prepared before the view is
         // returned, so the checks find them in it.
         for (const TGUID& guid : {device->GUID(), channel.GUID(), channel.Parameters()[2]->GUID()})
           PrepareNodePopupMenu(*view, guid, Qt::ControlModifier);
         return std::unique_ptr<QWidget>(std::move(view));
       }},
  };
  return factories;
}

}  // namespace km::test
