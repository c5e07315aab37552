/*
 * Checks the view of a devices tree against the data side it shows. A typical test makes a frame,
 * attaches devices, wraps it in a view and compares the nodes' texts and pictures. Changes go from
 * the device through the frame's Update, often on another thread, and reach the nodes once the
 * main thread processes events, so the tests pump events until the expected picture appears.
 * Expansion goes the other way, from the nodes into the frame and its settings file, which is read
 * back through a fresh frame. The remaining tests cover the buttons, the root menu and the saved
 * pictures.
 */
#include "navigation/ui/DevicesTreeFrameViewUnit.h"

#include "DevicesTreeViewTestSupport.h"
#include "ShellTestSupport.h"

#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "shell/MainFormUnit.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
namespace img = devices_tree_image;
using test::DevicesTreeView;

// Gives -1 for a GUID the view has no presentation for, so a lost node fails the comparison
// instead of ending the run on a null pointer.
int ImageOf(const TDevicesTreeFrameView& aView, const TGUID& aGUID) {
  const TDevicesTreeNodePresentation* shown = aView.PresentationOf(aGUID);
  return shown ? shown->ImageIndex : -1;
}

// The same for the text: a missing node shows as "<no node>" in the failure message.
std::string TextOf(const TDevicesTreeFrameView& aView, const TGUID& aGUID) {
  QTreeWidgetItem* item = aView.NodeOf(aGUID);
  return item ? item->text(0).toStdString() : "<no node>";
}

TEST_F(DevicesTreeView, NodesFollowTheDataSideAndItsPolls) {
  TDeviceRef device = AddDevice("Котельная");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  TDevicesTreeFrameView view(document);
  ASSERT_EQ(view.AllDevicesNode->childCount(), 1);
  QTreeWidgetItem* deviceNode = view.AllDevicesNode->child(0);
  EXPECT_EQ(deviceNode->childCount(), 2);
  EXPECT_EQ(deviceNode->child(0)->childCount(), 2);
  EXPECT_EQ(TextOf(view, device->GUID()), "Котельная");
  EXPECT_EQ(ImageOf(view, device->GUID()), img::Device);
  TParameter* temperature = device->Channels().begin()->get()->Parameters().begin()->get();
  EXPECT_EQ(ImageOf(view, temperature->GUID()), img::MeasuredParameter);

  // Polling starts: the refresh comes from a polling thread through the main thread.
  SetExchangeUp(*device, true);
  // The main thread is blocked in join and handles no events meanwhile, so an Update that waited
  // for it would hang here.
  std::thread([&] { document->Update(device.get()); }).join();
  EXPECT_TRUE(WaitForImage(view, device->GUID(), img::BlackLight));
  EXPECT_EQ(TextOf(view, device->GUID()), "Котельная");

  // A poll under way changes the device's picture only.
  device->SetPollInProcess(true);
  device->SetLastPoll(1);
  static_cast<test::TTestDoubleParameter*>(temperature)->SetValue(21.5);
  std::thread([&] { document->Update(device.get()); }).join();
  EXPECT_TRUE(WaitForImage(view, device->GUID(), img::YellowLight));
  // The parameter already holds 21.5, yet it keeps its earlier picture while the poll runs; it
  // turns green only after the poll has ended, below.
  EXPECT_EQ(ImageOf(view, temperature->GUID()), img::BlackLight);

  device->SetPollInProcess(false);
  std::thread([&] { document->Update(device.get()); }).join();
  EXPECT_TRUE(WaitForImage(view, device->GUID(), img::GreenLight));
  EXPECT_EQ(ImageOf(view, temperature->GUID()), img::GreenLight);
  // The value followed by the parameter's symbol in brackets.
  EXPECT_EQ(TextOf(view, temperature->GUID()), "21.5 [t]");

  // A device detached elsewhere leaves the view at the next refresh.
  document->Deattach(device.get());
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        QApplication::processEvents();
        return view.AllDevicesNode->childCount() == 0;
      },
      "the node to go", 10s));
  // The nodes below the device must go from the lookup by GUID too, not just from the tree.
  EXPECT_EQ(view.NodeOf(temperature->GUID()), nullptr);
}

// A change told while another thread holds the device (a poll's turn, a database opened) is not
// waited for: the nodes keep what they show, and show the change once the holder lets go, though
// nobody tells it again.
TEST_F(DevicesTreeView, AChangeToldWhileTheDeviceIsHeldShowsOnceItIsLetGo) {
  TDeviceRef device = AddDevice("Котельная");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  TDevicesTreeFrameView view(document);
  TParameter* temperature = FirstParameter(*device);
  SetExchangeUp(*device, true);
  device->SetLastPoll(1);
  static_cast<test::TTestDoubleParameter*>(temperature)->SetValue(21.5);
  // Nothing told the change yet: the nodes show the device as it was.
  FDispatcher->ProcessPending();
  QApplication::processEvents();
  // Makes sure the new value is not shown yet; otherwise the checks further down could not tell
  // which step brought it.
  ASSERT_NE(TextOf(view, temperature->GUID()), "21.5 [t]");

  // The first promise reports that the monitor is taken, the second tells the holder to let it go,
  // so the order of the steps does not depend on sleeping.
  std::promise<void> held, release;
  std::thread holder([&, letGo = release.get_future()] {
    // Held until the lambda returns. It takes a second thread, as the test's own thread has to go
    // on running the view.
    TMonitorLock lock(device->Monitor());
    held.set_value();
    letGo.wait();
  });
  // Without this wait Update could run before the monitor is taken and the test would miss the
  // case it is about.
  ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready);
  // Joined while the monitor is still held: an Update that waited for the device would never
  // return.
  std::thread([&] { document->Update(device.get()); }).join();
  // Whatever the view tries while the device is held reads nothing of it.
  for (int i = 0; i < 20; ++i) {
    // Twenty rounds with up to 10 ms of event handling each give the view's refresh, and any retry
    // of it, the chance to run against the held device.
    FDispatcher->ProcessPending();
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_NE(TextOf(view, temperature->GUID()), "21.5 [t]");
  EXPECT_NE(ImageOf(view, temperature->GUID()), img::GreenLight);

  release.set_value();
  holder.join();
  // Update is not called again after the release, so the view has to come back to the postponed
  // refresh by itself.
  EXPECT_TRUE(WaitForImage(view, temperature->GUID(), img::GreenLight));
  EXPECT_EQ(TextOf(view, temperature->GUID()), "21.5 [t]");
  EXPECT_TRUE(WaitForImage(view, device->GUID(), img::GreenLight));
}

TEST_F(DevicesTreeView, ExpandingANodeIsKeptInTheDataSideAndFoldingFoldsDevicesOnly) {
  TDeviceRef first = AddDevice("Первый"), second = AddDevice("Второй");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(first.get());
  document->Attach(second.get());
  TDevicesTreeFrameView view(document);
  // Expanding the tree item itself, as a mouse click would, has to be carried into the frame's
  // node; the other device's node must stay as it was.
  view.NodeOf(second->GUID())->setExpanded(true);
  EXPECT_TRUE(document->FindNode(second->GUID())->Expanded);
  EXPECT_FALSE(document->FindNode(first->GUID())->Expanded);

  view.UnfoldTree();
  for (const TDevicesTreeNodeState& node : document->Nodes()) EXPECT_TRUE(node.Expanded);
  view.FoldTree();
  for (const TDevicesTreeNodeState& node : document->Nodes()) EXPECT_FALSE(node.Expanded);
  // The root stays open though all the nodes kept by the frame are folded, so the list of devices
  // remains visible.
  EXPECT_TRUE(view.AllDevicesNode->isExpanded());

  // The settings file written now holds the states the view set.
  view.NodeOf(first->GUID())->setExpanded(true);
  // One device is expanded and the other folded when the file is written, so the reload shows that
  // states are kept per node and not for the whole tree.
  view.SaveAttachableFrameIfPersistent();
  TDevicesTreeFrame reloaded(true);
  reloaded.LoadDevicesTree(document->ConfigFile());
  EXPECT_TRUE(reloaded.FindNode(first->GUID())->Expanded);
  EXPECT_FALSE(reloaded.FindNode(second->GUID())->Expanded);
}

TEST_F(DevicesTreeView, StartButtonWithoutThePollingRightPollsNothing) {
  TDeviceRef device = AddDevice("Котельная");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  // The user may see all objects but is given no permission, so the refusal can come only from the
  // missing right and not from a device he is not allowed.
  user->SetAllObjects(true);
  user->SetLogged(true);
  // Replaces the program's users with this one, already logged in.
  Users = std::make_unique<TUsers>();
  Users->Add(user);
  TDevicesTreeFrameView view(document);
  view.StartExchangeSpeedButton->click();
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("отсутствует в списке прав текущего пользователя"), std::string::npos)
      << FDialogs->Messages[0];
  // No thread means the refusal came before any exchange was started.
  EXPECT_EQ(device->DeviceCommunicationThread(), nullptr);
}

// The wizard's device joins the program's list and its file, this window (fully unfolded) and its
// settings file; the remote devices' wizard is handed the window.
TEST_F(DevicesTreeView, TheAddCommandsRunTheWizards) {
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  TDeviceRef made;
  // Stands in for the wizard and returns a finished device. Adding it to the program's list,
  // saving it and attaching it to the window are left to the command under test.
  DevicesTreeWizards().AddDeviceWizard = [&](TDevicesTreeFrame& aFrame) {
    EXPECT_EQ(&aFrame, document.get());
    made = MakeDeviceRef(test::MakeTestDevice(2, "Новый"));
    FDevices.push_back(made);
    return made;
  };
  TDevicesTreeFrame* remoteFor = nullptr;
  DevicesTreeWizards().AddXMVDeviceWizard = [&](TDevicesTreeFrame& aFrame) { remoteFor = &aFrame; };
  // Made after both wizards are set, since the add buttons are enabled only when there is a wizard
  // to run.
  TDevicesTreeFrameView view(document);
  ASSERT_TRUE(view.AddDeviceSpeedButton->isEnabled());
  view.AddDeviceSpeedButton->click();
  // Compared with an empty list rather than by size, so that a failure prints the messages.
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{});
  ASSERT_TRUE(made);
  EXPECT_EQ(FindDevice(made->GUID()), made);
  EXPECT_TRUE(std::filesystem::exists(ConfigFile(*made)));
  ASSERT_NE(view.NodeOf(made->GUID()), nullptr);
  for (const TDevicesTreeNodeState& node : document->Nodes()) EXPECT_TRUE(node.Expanded);
  TDevicesTreeFrame reloaded(true);
  // The window's file must already name the new device, with no separate save by the test.
  reloaded.LoadDevicesTree(document->ConfigFile());
  EXPECT_TRUE(reloaded.HoldsNode(*made));

  view.AddXMVRemoteDevicesSpeedButton->click();
  EXPECT_EQ(remoteFor, document.get());
}

TEST_F(DevicesTreeView, AParameterWithActiveThresholdsCarriesItsBadge) {
  TDeviceRef device = AddDevice("Котельная");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  TDevicesTreeFrameView view(document);
  TParameter* temperature = FirstParameter(*device);
  // This item is read again after the refresh, so the test also relies on the node being updated
  // in place and not built anew. Column 0 holds the text, column 1 the badge.
  QTreeWidgetItem* node = view.NodeOf(temperature->GUID());
  EXPECT_TRUE(node->icon(1).isNull());
  temperature->AddThreshold(temperature->CreateThreshold());
  // Update is given the parameter here, not its device; the badge must appear for that narrower
  // change as well.
  document->Update(temperature);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        QApplication::processEvents();
        return view.PresentationOf(temperature->GUID())->ThresholdsBadge;
      },
      "the badge", 10s));
  EXPECT_FALSE(node->icon(1).isNull());
  EXPECT_EQ(node->toolTip(1).toStdString(), "Есть активные пороговые значения");
}

TEST_F(DevicesTreeView, TheAddCommandsWaitForTheWizards) {
  TDevicesTreeFrameView view(CreateDevicesTreeFrame(true));
  // No wizard has been set in this test, so there is nothing for the add buttons to run. Starting
  // the exchange does not depend on them and stays possible.
  EXPECT_FALSE(view.AddDeviceSpeedButton->isEnabled());
  EXPECT_FALSE(view.AddXMVRemoteDevicesSpeedButton->isEnabled());
  EXPECT_TRUE(view.StartExchangeSpeedButton->isEnabled());
}

TEST_F(DevicesTreeView, TheRootMenuAndARightClick) {
  TDeviceRef device = AddDevice("Котельная");
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  TDevicesTreeFrameView view(document);
  // The tree needs a size and a layout before visualItemRect can give the place of the node to
  // click.
  view.resize(320, 480);
  view.show();
  std::vector<std::string> texts;
  // Separators are written as "-", so the comparison covers the grouping of the commands along
  // with their order.
  for (QAction* action : view.AllDevicesPopupMenu->actions())
    texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Запустить опрос всех приборов", "Остановить опрос всех приборов", "-",
                                      "Развернуть дерево приборов", "Свернуть дерево приборов", "-", "Добавить прибор",
                                      "Добавить удалённые приборы Kavex Merovia", "-", "Групповая настройка приборов",
                                      "Групповая настройка параметров", "Прочитать статистику прибора с SD-карты"}));

  // A right click selects the node under the mouse and keeps the Ctrl state for the node menus.
  QTreeWidgetItem* node = view.NodeOf(device->GUID());
  const QPoint at = view.TreeView->visualItemRect(node).center();
  // The second pass, without modifiers, shows that the state is replaced by each click and Ctrl
  // does not linger from the one before.
  for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
    QMouseEvent press(QEvent::MouseButtonPress, at, view.TreeView->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, modifiers);
    // Sent to the viewport, which is where an item view gets its mouse events and whose
    // coordinates visualItemRect uses. sendEvent returns after the event is handled, so the
    // results can be checked at once.
    QCoreApplication::sendEvent(view.TreeView->viewport(), &press);
    EXPECT_EQ(view.TreeView->currentItem(), node);
    EXPECT_EQ(view.PopupShiftState(), modifiers);
  }
}

TEST_F(DevicesTreeView, PicturesOfDevicesInEveryState) {
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->SetCaption("Цех 1");
  AddDevicesInEveryState(*document);
  test::SavePicturesInBothLanguages("DevicesTreeFrame", [&](const std::string& aName) {
    // A new view for each language, so that its texts are made in the language of the picture.
    TDevicesTreeFrameView view(document);
    // A fixed time keeps whatever depends on the clock the same from run to run. It is set before
    // RefreshNow, which fills the nodes directly instead of waiting for a queued refresh.
    view.Clock = [] { return test::kPictureNow; };
    view.UnfoldTree();
    view.RefreshNow();
    view.resize(420, 640);
    test::SavePicture(view, aName);
  });
}

// An empty window: both add buttons glow, at their brightest.
TEST_F(DevicesTreeView, PicturesOfAnEmptyWindowWithItsGlowingAddButtons) {
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->SetCaption("Цех 2");
  test::SavePicturesInBothLanguages("DevicesTreeFrame-empty", [&](const std::string& aName) {
    TDevicesTreeFrameView view(document);
    view.resize(420, 200);
    // There is no main window here to run the idle pass, so it is called by hand; it is what
    // starts the glow on an empty window.
    view.OnIdle();
    EXPECT_TRUE(view.AddButtonsGlowing());
    // Comes after the glow has started and holds it at full, otherwise the picture would depend on
    // the moment of the animation.
    test::HoldGlowsAtFull(view);
    test::SavePicture(view, aName);
  });
}

}  // namespace
}  // namespace km
