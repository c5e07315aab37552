// The node menus of a devices-tree window on the screen: their items in each state of the node's
// object, the actions that change channels, parameters and switches, the information memos, the
// statistics callbacks, rights, and pictures of every menu state in both languages.
#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"

#include "DevicesTreeViewTestSupport.h"
#include "HintTestSupport.h"

#include "comm/CommunicationTerminalModbusUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "navigation/DevicesTreeNodeMenusUnit.h"
#include "shell/CommonFormsUnit.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace km {
namespace {

using test::DevicesTreeView;

// Only IsFixed differs from the plain test device. It is enough to take adding a measured
// parameter and deleting the channel out of the channel menu, as the expected lists below show.
class TFixedTestDevice : public test::TTestDevice {
 public:
  bool IsFixed() const override { return true; }
};

// A generic Modbus device: the operator defines its parameters.
class TModbusFamilyTestDevice : public test::TTestDevice {
 public:
  // This value decides which wizard the measured-parameter item runs.
  TGenericParameterFamily GenericParameterFamily() const override { return TGenericParameterFamily::Modbus; }
  TDeviceType DeviceType() const override {
    TDeviceType type;
    type.CommunicationTerminals = {&TCommunicationTerminalModbusTCP::StaticClass()};
    return type;
  }
};

// Records the memos too.
class TMemoDialogs : public test::TRecordingDialogs {
 public:
  // Caption and text are joined by a line break, so that one search can check both and their
  // order.
  void ShowMemo(const std::string& aCaption, const std::string& aText) override {
    Memos.push_back(aCaption + "\n" + aText);
  }
  std::vector<std::string> Memos;
};

// Looks an item up by object name in three steps and gives null when none finds it. findChild
// covers actions owned by the menu or by something below it. An action can also be listed in a
// menu that does not own it, so the lists of the submenus are searched next and the menu's own
// list last.
QAction* Item(QMenu& aMenu, const char* aName) {
  auto* action = aMenu.findChild<QAction*>(aName);
  if (!action)
    for (QMenu* sub : aMenu.findChildren<QMenu*>())
      for (QAction* a : sub->actions())
        if (a->objectName() == aName) return a;
  if (!action)
    for (QAction* a : aMenu.actions())
      if (a->objectName() == aName) return a;
  return action;
}

// Reads the whole file at once. A file that cannot be opened gives an empty string and no error,
// so a check that some text is absent means something only beside a check that other text is
// present.
std::string FileText(const std::string& aPath) {
  std::ifstream file(aPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The visible top-level texts, "-" for a separator.
std::vector<std::string> Shown(QMenu& aMenu) {
  // Greyed items are listed like enabled ones, so a test has to check the enabled state apart. A
  // submenu counts as one entry with its own title, and its items are not listed. A list such as
  // "Просмотр статистики", "-", "Настройки" therefore fixes the order and the separators too.
  std::vector<std::string> texts;
  for (QAction* action : aMenu.actions())
    if (action->isVisible()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return texts;
}

class DevicesTreeNodeMenus : public DevicesTreeView {
 protected:
  void SetUp() override {
    DevicesTreeView::SetUp();
    // Replaces whatever dialogs the base SetUp left, so that memos are recorded along with prompts
    // and messages.
    SetUserDialogs(FMemoDialogs);
    FDocument = CreateDevicesTreeFrame(true);
  }
  // Builds a fixed device with the given number of channels, named from "Канал 1" on, each with
  // one measured parameter. With aChannels = 2 the result is "Канал 1" and "Канал 2" and two
  // parameters in all.
  TDeviceRef AddFixedDevice(const std::string& aName, int aChannels) {
    auto device = std::make_unique<TFixedTestDevice>();
    device->SetName(aName);
    for (int c = 0; c < aChannels; ++c) {
      // The channel is made with a pointer to its device and then handed to it. The pointer that
      // comes back only refers to the channel, which the device owns.
      auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
      channel->SetName("Канал " + std::to_string(c + 1));
      channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel))
          ->InitializeParameter("Температура", "t", "");
    }
    // Ownership passes to the reference here and the local pointer becomes null, so everything
    // that needs it has to come before.
    TDeviceRef ref = MakeDeviceRef(std::move(device));
    Devices().Add(ref);
    FDevices.push_back(ref);
    return ref;
  }
  // Prepares the menu for the state its object is in at this moment. After a change of state a
  // test must call it again, or it would look at items set for the earlier state. aCtrl stands for
  // the key held during the click, which brings in the information item.
  QMenu& Open(TDevicesTreeFrameView& aView, const TGUID& aGUID, bool aCtrl = false) {
    QMenu* menu = PrepareNodePopupMenu(aView, aGUID, aCtrl ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_TRUE(menu);
    return *menu;
  }
  // Opens the menu without Ctrl, so the tests reach the information items through Open and Item
  // instead. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void Run(TDevicesTreeFrameView& aView, const TGUID& aGUID, const char* aItem) {
    QAction* action = Item(Open(aView, aGUID), aItem);
    ASSERT_TRUE(action) << aItem;
    action->trigger();
  }

  std::shared_ptr<TMemoDialogs> FMemoDialogs = std::make_shared<TMemoDialogs>();
  TDevicesTreeFrameRef FDocument;
};

TEST_F(DevicesTreeNodeMenus, ThePolledDeviceMenuOffersStopAndLocksTheRest) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  // The state is set directly, with no emulator and no waiting, which is all the menu needs in
  // order to choose its items.
  SetExchangeUp(*device, true);
  QMenu& menu = Open(view, device->GUID());
  // The list proves that the locked items stay in sight. The loop after it proves that they are
  // greyed.
  EXPECT_EQ(Shown(menu), (std::vector<std::string>{"Остановить опрос прибора", "Активен", "-", "Просмотр статистики",
                                                   "-", "Добавить канал", "-", "Настройки", "-", "Удалить прибор"}));
  for (const char* name :
       {"DeviceActiveMenuItem", "AddChannelMenuItem", "DeviceSettingsMenuItem", "DeleteDeviceMenuItem"})
    EXPECT_FALSE(Item(menu, name)->isEnabled()) << name;
  EXPECT_TRUE(Item(menu, "DeviceStopPollMenuItem")->isEnabled());
  // The check mark follows the device even while the item itself is locked.
  EXPECT_TRUE(Item(menu, "DeviceActiveMenuItem")->isChecked());

  // Stopped, with Ctrl: Start and the information item show.
  SetExchangeUp(*device, false);
  // The same device is opened anew, since both the exchange state and the key have changed.
  QMenu& again = Open(view, device->GUID(), true);
  // Against the first list, Start has taken the place of Stop and "Информация" has come in after
  // "Настройки"; the rest keeps its order.
  EXPECT_EQ(Shown(again),
            (std::vector<std::string>{"Запустить опрос прибора", "Активен", "-", "Просмотр статистики", "-",
                                      "Добавить канал", "-", "Настройки", "Информация", "-", "Удалить прибор"}));
  EXPECT_TRUE(Item(again, "DeleteDeviceMenuItem")->isEnabled());
}

TEST_F(DevicesTreeNodeMenus, ChannelAndParameterMenusFollowTheirDevice) {
  TDeviceRef one = AddFixedDevice("Один канал", 1);
  TDeviceRef two = AddFixedDevice("Два канала", 2);
  FDocument->Attach(one.get());
  FDocument->Attach(two.get());
  TDevicesTreeFrameView view(FDocument);
  // The Active switch of a channel depends on its neighbours: it is hidden when a fixed device has
  // one channel and shown when it has two.
  EXPECT_FALSE(Item(Open(view, one->Channels()[0]->GUID()), "ChannelActiveMenuItem")->isVisible());
  EXPECT_TRUE(Item(Open(view, two->Channels()[0]->GUID()), "ChannelActiveMenuItem")->isVisible());
  EXPECT_EQ(Shown(Open(view, one->Channels()[0]->GUID())),
            (std::vector<std::string>{"Просмотр статистики", "-", "Добавить вычисляемый параметр", "-",
                                      "Переименовать канал"}));

  // A measured parameter of a test device is fixed: no Active, no Delete; a calculated one has both.
  TParameter* fixed = FirstParameter(*one);
  EXPECT_EQ(Shown(Open(view, fixed->GUID())), (std::vector<std::string>{"Просмотр статистики", "-", "Настройки"}));
  TChannel* channel = two->Channels()[0].get();
  // The channel becomes the owner and hands back a plain pointer for the checks below.
  TParameter* calculated = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
  calculated->InitializeParameter("Сумма", "s", "");
  // The parameter was added to the model behind the view's back, so the tree has to be refreshed
  // before the parameter's node can be asked for a menu.
  view.RefreshNow();
  QMenu& menu = Open(view, calculated->GUID());
  EXPECT_EQ(Shown(menu), (std::vector<std::string>{"Активен", "-", "Просмотр статистики", "-", "Настройки", "-",
                                                   "Удалить параметр"}));
  // The settings offered depend on the kind of parameter: a calculated one has calculation
  // settings and nothing to read.
  EXPECT_TRUE(Item(menu, "CalculationSettingsMenuItem")->isVisible());
  EXPECT_FALSE(Item(menu, "ReadSettingsMenuItem")->isVisible());
}

TEST_F(DevicesTreeNodeMenus, ChannelsAreAddedRenamedAndDeletedThroughTheMenus) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  // This is the text the input dialog will return. It is set before the item runs, because the
  // dialog answers during the trigger.
  FMemoDialogs->Typed = "Обратка";
  Run(view, device->GUID(), "AddChannelMenuItem");
  // The device starts with two channels, so the proposed name takes the number 3. The typed name
  // then replaces the proposal.
  ASSERT_EQ(FMemoDialogs->Proposed, std::vector<std::string>{"Канал 3"});
  ASSERT_EQ(device->Channels().size(), 3u);
  TChannel* added = device->Channels()[2].get();
  EXPECT_EQ(added->Name(), "Обратка");
  ASSERT_TRUE(view.NodeOf(added->GUID()));
  // The new node would be out of sight under a folded device, so adding also unfolds the parent.
  // No refresh is called here: the menu action brings the view up to date by itself.
  EXPECT_TRUE(view.NodeOf(device->GUID())->isExpanded());

  // Cancelled: nothing changes.
  FMemoDialogs->InputOK = false;
  Run(view, added->GUID(), "RenameChannelMenuItem");
  EXPECT_EQ(added->Name(), "Обратка");
  FMemoDialogs->InputOK = true;
  FMemoDialogs->Typed = "Подача";
  Run(view, added->GUID(), "RenameChannelMenuItem");
  // Renaming proposes the present name, unlike adding, which proposes a numbered one.
  EXPECT_EQ(FMemoDialogs->Proposed.back(), "Обратка");
  EXPECT_EQ(added->Name(), "Подача");
  EXPECT_EQ(view.NodeOf(added->GUID())->text(0).toStdString(), "Подача");

  // The settings file holds what the device holds.
  EXPECT_NE(FileText(ConfigFile(*device)).find("=Подача"), std::string::npos);

  // The identifier is copied before the deletion, because afterwards index 0 means the next
  // channel, and the old identifier is still needed to show that its node is gone.
  const TGUID first = device->Channels()[0]->GUID();
  // A refusal at the prompt must leave all three channels in place.
  FMemoDialogs->ConfirmDelete = false;
  Run(view, first, "DeleteChannelMenuItem");
  EXPECT_EQ(device->Channels().size(), 3u);
  FMemoDialogs->ConfirmDelete = true;
  Run(view, first, "DeleteChannelMenuItem");
  // The prompt has to name the channel about to be deleted, so that the operator can see which one
  // it is.
  EXPECT_NE(FMemoDialogs->Prompts.back().find("\"Канал 1\""), std::string::npos) << FMemoDialogs->Prompts.back();
  EXPECT_EQ(device->Channels().size(), 2u);
  EXPECT_FALSE(view.NodeOf(first));
  // The "=" ties the match to the start of a stored value. Finding "Канал 2" in the next check
  // shows that the file was still written, so "Канал 1" is absent because it was deleted.
  EXPECT_EQ(FileText(ConfigFile(*device)).find("=Канал 1"), std::string::npos);
  EXPECT_NE(FileText(ConfigFile(*device)).find("=Канал 2"), std::string::npos);
}

TEST_F(DevicesTreeNodeMenus, ParametersAreAddedSwitchedAndDeleted) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  TChannel* channel = device->Channels()[0].get();
  TParameter* made = nullptr;
  // Stands in for the wizard's window. The plain pointer is kept before ownership moves out with
  // the return value, and it is good for as long as the channel holds the parameter. The result is
  // converted to the base type explicitly, so that the lambda returns what the hook expects.
  DevicesTreeWizards().AddCalculatedParameterWizard = [&](TChannel& aChannel) {
    auto parameter = std::make_unique<TCalculatedDoubleParameter>(&aChannel);
    parameter->InitializeParameter("Сумма", "s", "");
    made = parameter.get();
    return std::unique_ptr<TParameter>(std::move(parameter));
  };
  Run(view, channel->GUID(), "AddCalculatedParameterMenuItem");
  ASSERT_TRUE(made);
  // Two parameters were there from the start and the wizard's one makes three.
  EXPECT_EQ(channel->Parameters().size(), 3u);
  ASSERT_TRUE(view.NodeOf(made->GUID()));

  // The item is a switch: the parameter starts active, so one trigger turns it off, and a menu
  // opened afterwards must show it unchecked.
  Run(view, made->GUID(), "ParameterActiveMenuItem");
  EXPECT_FALSE(made->Active());
  EXPECT_FALSE(Item(Open(view, made->GUID()), "ParameterActiveMenuItem")->isChecked());

  int opened = 0;
  // The comma first counts the call and then gives false as the result.
  DevicesTreeWizards().ShowParameterCalculationSettingsForm = [&](TCalculatedParameter&) { return ++opened, false; };
  Run(view, made->GUID(), "CalculationSettingsMenuItem");
  EXPECT_EQ(opened, 1);

  // After the deletion made must not be used any more, so the identifier is taken while the
  // parameter still exists.
  const TGUID guid = made->GUID();
  Run(view, guid, "DeleteParameterMenuItem");
  EXPECT_NE(FMemoDialogs->Prompts.back().find("\"Сумма\""), std::string::npos);
  EXPECT_EQ(channel->Parameters().size(), 2u);
  EXPECT_FALSE(view.NodeOf(guid));
}

// The measured-parameter item runs the wizard of the device's family.
TEST_F(DevicesTreeNodeMenus, AMeasuredParameterComesFromTheWizardOfTheDevicesFamily) {
  auto made = std::make_unique<TModbusFamilyTestDevice>();
  made->SetName("Счётчик");
  // The channel is left without parameters, so the single one found at the end can only have come
  // from the wizard.
  TChannel* channel = made->AddChannel(std::make_unique<TChannel>(made.get()));
  TDeviceRef device = MakeDeviceRef(std::move(made));
  Devices().Add(device);
  FDevices.push_back(device);
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  std::vector<std::string> asked;
  // The wizard of the other family is hooked as well, so a wrong choice would show up as "Kavex"
  // in the list. It returns null, which stands for a wizard that made nothing.
  DevicesTreeWizards().AddKavexParameterWizard = [&](TChannel&) {
    asked.push_back("Kavex");
    return std::unique_ptr<TParameter>();
  };
  DevicesTreeWizards().AddModbusParameterWizard = [&](TChannel& aChannel) {
    asked.push_back("Modbus");
    auto parameter = std::make_unique<test::TTestDoubleParameter>(&aChannel);
    parameter->InitializeParameter("Расход", "q", "");
    return std::unique_ptr<TParameter>(std::move(parameter));
  };
  ASSERT_TRUE(Item(Open(view, channel->GUID()), "AddMeasuredParameterMenuItem")->isVisible());
  Run(view, channel->GUID(), "AddMeasuredParameterMenuItem");
  // Comparing the whole list proves two things: the right wizard ran, and it ran once.
  EXPECT_EQ(asked, std::vector<std::string>{"Modbus"});
  ASSERT_EQ(channel->Parameters().size(), 1u);
  EXPECT_TRUE(view.NodeOf(channel->Parameters()[0]->GUID()));
  // As with a new channel, the parent is unfolded so that the new parameter can be seen.
  EXPECT_TRUE(view.NodeOf(channel->GUID())->isExpanded());
}

TEST_F(DevicesTreeNodeMenus, InformationStatisticsAndSwitches) {
  TDeviceRef device = AddDevice("Котельная");
  // Set before the device is attached, so that the tree is built with this identifier. The short
  // one is its first eight hexadecimal digits as a number: FFFFFFFF is 4294967295, the largest
  // unsigned 32-bit value, which a signed conversion would show as -1.
  device->SetGUID(StringToGUID("{FFFFFFFF-1234-4000-8000-000000000001}"));
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  QAction* information = Item(Open(view, device->GUID(), true), "DeviceInformationMenuItem");
  ASSERT_TRUE(information->isVisible());
  information->trigger();
  ASSERT_EQ(FMemoDialogs->Memos.size(), 1u);
  // The expected text stops after the label of the class, so the name of the test class is left
  // out of the check.
  EXPECT_NE(FMemoDialogs->Memos[0].find("Информация о приборе\nПолный идентификатор прибора: "
                                        "{FFFFFFFF-1234-4000-8000-000000000001}\nКраткий идентификатор прибора: "
                                        "4294967295\nКласс прибора: "),
            std::string::npos)
      << FMemoDialogs->Memos[0];

  TVisualObject* shownObject = nullptr;
  std::vector<TParameter*> shown;
  // The view leaves the opening of a chart to this callback, so recording its arguments is enough
  // to check the items without any chart window.
  view.CreateOrActivateNonPersistentChartStatisticFormProcedure = [&](TVisualObject* aObject,
                                                                      const std::vector<TParameter*>& aParameters) {
    shownObject = aObject;
    shown = aParameters;
  };
  TParameter* parameter = FirstParameter(*device, 1);
  Run(view, parameter->GUID(), "ViewParameterChartStatisticMenuItem");
  EXPECT_EQ(shownObject, parameter);
  // A parameter passes a list with just itself, while the device below passes all of its
  // parameters.
  EXPECT_EQ(shown, std::vector<TParameter*>{parameter});
  Run(view, device->GUID(), "ViewDeviceChartStatisticMenuItem");
  EXPECT_EQ(shownObject, device.get());
  EXPECT_EQ(shown, device->Parameters());

  Run(view, device->GUID(), "DeviceActiveMenuItem");
  EXPECT_FALSE(device->Active());
  // Polling cannot be started on an inactive device: the item stays in the menu and is greyed.
  EXPECT_FALSE(Item(Open(view, device->GUID()), "DeviceStartPollMenuItem")->isEnabled());
  Run(view, device->Channels()[0]->GUID(), "ChannelActiveMenuItem");
  EXPECT_FALSE(device->Channels()[0]->Active());
}

TEST_F(DevicesTreeNodeMenus, AMissingRightChangesNothing) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  // The user is logged in and has all objects but is given no rights, so the refusals below can
  // come from the missing right alone.
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetAllObjects(true);
  user->SetLogged(true);
  // The list is replaced by one holding this user only, and before the view is made.
  Users = std::make_unique<TUsers>();
  Users->Add(user);
  TDevicesTreeFrameView view(FDocument);
  Run(view, device->GUID(), "AddChannelMenuItem");
  Run(view, device->Channels()[0]->GUID(), "DeleteChannelMenuItem");
  // Neither the name dialog nor the delete prompt was reached, so the right is checked before the
  // operator is asked anything.
  EXPECT_TRUE(FMemoDialogs->Proposed.empty());
  EXPECT_TRUE(FMemoDialogs->Prompts.empty());
  EXPECT_EQ(device->Channels().size(), 2u);
  // Two attempts, two messages: each refused action reports once.
  ASSERT_EQ(FMemoDialogs->Messages.size(), 2u);
  EXPECT_NE(FMemoDialogs->Messages[0].find("отсутствует в списке прав текущего пользователя"), std::string::npos);
  // The information items need no right.
  Item(Open(view, device->GUID(), true), "DeviceInformationMenuItem")->trigger();
  EXPECT_EQ(FMemoDialogs->Memos.size(), 1u);
}

// A right click on a node opens that node's menu, with the information item when Ctrl was held.
TEST_F(DevicesTreeNodeMenus, ARightClickOpensTheNodesMenu) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  TDevicesTreeFrameView view(FDocument);
  // The window needs a size, unfolded branches and to be on the screen, otherwise the node has no
  // real rectangle to click in.
  view.resize(320, 480);
  view.UnfoldTree();
  view.show();
  TParameter* parameter = FirstParameter(*device);
  QTreeWidgetItem* node = view.NodeOf(parameter->GUID());
  ASSERT_TRUE(node);
  // Brings the row into the visible part, so that its centre lies inside the viewport.
  view.TreeView->scrollToItem(node);
  // The point is in viewport coordinates, as both the mouse event and the menu signal expect; only
  // the event needs the global position too.
  const QPoint at = view.TreeView->visualItemRect(node).center();
  // The menu signal carries a position and no keys, so the press has to come first: it is the only
  // one of the two that tells about Ctrl.
  QMouseEvent press(QEvent::MouseButtonPress, at, view.TreeView->viewport()->mapToGlobal(at), Qt::RightButton,
                    Qt::RightButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(view.TreeView->viewport(), &press);
  // An event sent by hand does not make Qt ask for a context menu, so the signal is emitted here.
  emit view.TreeView->customContextMenuRequested(at);
  // Fetches the menu without preparing it again, so the checks see what the click itself produced.
  QMenu* menu = NodePopupMenu(view, "ParameterPopupMenu");
  EXPECT_TRUE(menu->isVisible());
  EXPECT_TRUE(Item(*menu, "ParameterInformationMenuItem")->isVisible());
  // The menus of the other kinds of node must stay closed.
  EXPECT_FALSE(NodePopupMenu(view, "DevicePopupMenu")->isVisible());
  menu->hide();
}

// A disabled item shows, when the mouse rests on it, what enables it; an enabled one shows nothing.
TEST_F(DevicesTreeNodeMenus, DisabledItemsShowWhatEnablesThem) {
  TDeviceRef device = AddDevice("Котельная");
  FDocument->Attach(device.get());
  SetExchangeUp(*device, true);
  // The body runs once for each language, and the ending "-en" of the name tells which one is in
  // force. The view is made inside it, so its texts are built in that language.
  test::SavePicturesInBothLanguages("DevicesTreeDevicePopupMenuPolledHint", [&](const std::string& aName) {
    TDevicesTreeFrameView view(FDocument);
    QMenu& menu = Open(view, device->GUID());
    // popup returns at once, where exec would hold the test until the menu closed. Handling the
    // events afterwards lets the menu appear before the hint is asked for.
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    const bool english = aName.ends_with("-en");
    EXPECT_EQ(test::ShownMenuHint(menu, *Item(menu, "DeleteDeviceMenuItem")),
              english ? "Stop polling the device" : "Остановите опрос прибора");
    test::SavePictureWithHint(menu, "navigation", aName);
    // The empty text is checked in the same open menu, so the hint of the disabled item must also
    // go away when the mouse moves to an enabled one.
    EXPECT_EQ(test::ShownMenuHint(menu, *Item(menu, "DeviceStopPollMenuItem")), "");
    menu.hide();
  });
  TParameter* parameter = FirstParameter(*device);
  test::SavePicturesInBothLanguages("DevicesTreeParameterPopupMenuPolledHint", [&](const std::string& aName) {
    TDevicesTreeFrameView view(FDocument);
    QMenu& menu = Open(view, parameter->GUID());
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    QAction* settings = Item(menu, "ParameterSettingsMenuItem");
    EXPECT_FALSE(settings->isEnabled());
    // The same explanation is stored in both places, so the two must not drift apart.
    EXPECT_EQ(settings->statusTip(), settings->toolTip());
    EXPECT_EQ(test::ShownMenuHint(menu, *settings),
              aName.ends_with("-en") ? "Stop polling the device" : "Остановите опрос прибора");
    test::SavePictureWithHint(menu, "navigation", aName);
    menu.hide();
  });
  SetExchangeUp(*device, false);
  TDevicesTreeFrameView view(FDocument);
  QMenu& menu = Open(view, device->GUID());
  EXPECT_TRUE(Item(menu, "DeleteDeviceMenuItem")->isEnabled());
  // Once polling stops the item is enabled and its explanation must be cleared, or it would go on
  // asking for something already done.
  EXPECT_TRUE(Item(menu, "DeleteDeviceMenuItem")->statusTip().isEmpty());
}

// The three menus in each state of the table, in both languages.
TEST_F(DevicesTreeNodeMenus, PicturesOfTheMenus) {
  TDeviceRef stopped = AddDevice("Котельная");
  TDeviceRef polled = AddDevice("Склад");
  TDeviceRef fixedOne = AddFixedDevice("Термометр", 1);
  TDeviceRef fixedTwo = AddFixedDevice("Термогигрометр", 2);
  TChannel* channel = stopped->Channels()[0].get();
  // Added before the devices are attached, so the views below find it in the tree without a
  // refresh.
  TParameter* calculated = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
  calculated->InitializeParameter("Сумма", "s", "");
  for (const TDeviceRef& device : {stopped, polled, fixedOne, fixedTwo}) FDocument->Attach(device.get());
  SetExchangeUp(*polled, true);
  // Describes one picture by its file name, the node to open and the key held. The node is given
  // by identifier because each picture is taken in a new view with new nodes.
  struct TPicture {
    const char* Name;
    TGUID GUID;
    bool Ctrl;
  };
  const TPicture pictures[] = {
      {"DevicePopupMenuStopped", stopped->GUID(), false},
      {"DevicePopupMenuPolled", polled->GUID(), false},
      {"DevicePopupMenuCtrl", stopped->GUID(), true},
      {"ChannelPopupMenu", stopped->Channels()[0]->GUID(), true},
      {"ChannelPopupMenuPolled", polled->Channels()[0]->GUID(), false},
      {"ChannelPopupMenuFixedOneChannel", fixedOne->Channels()[0]->GUID(), false},
      {"ChannelPopupMenuFixedTwoChannels", fixedTwo->Channels()[0]->GUID(), false},
      {"ParameterPopupMenuCalculated", calculated->GUID(), true},
      {"ParameterPopupMenuFixedMeasured", FirstParameter(*fixedOne)->GUID(), false},
      {"ParameterPopupMenuPolled", FirstParameter(*polled)->GUID(), false},
  };
  // Ten entries in two languages make twenty pictures, each from its own view, so no state of a
  // menu is carried from one picture to the next.
  for (const TPicture& picture : pictures)
    test::SavePicturesInBothLanguages(std::string("DevicesTree") + picture.Name, [&](const std::string& aName) {
      TDevicesTreeFrameView view(FDocument);
      QMenu& menu = Open(view, picture.GUID, picture.Ctrl);
      test::SavePicture(menu, aName);
      menu.hide();
    });
  // Ends the state raised for the polled pictures, once the last of them is taken.
  SetExchangeUp(*polled, false);
  // The information memo of a device.
  test::SavePicturesInBothLanguages("DevicesTreeDeviceInformation", [&](const std::string& aName) {
    // The identifier is a constant instead of the device's own, so it reads the same in the
    // picture on every run. The device supplies only the name of its class.
    TMemoForm memo(NodeInformationCaption(TNodeKind::Device),
                   NodeInformationText(TNodeKind::Device, StringToGUID("{FFFFFFFF-1234-4000-8000-000000000001}"),
                                       DeviceClassName(*stopped)),
                   false);
    test::SavePicture(memo, aName);
  });
}

}  // namespace
}  // namespace km
