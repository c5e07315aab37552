/*
 * Drives the modal form that picks devices and parameters out of the device windows, through the
 * functions that open it. A test first hands WhenShown a callback, then calls SelectParameter,
 * SelectDevice, SelectDevices or SelectCalculatedParameters, which returns once the callback has
 * closed the form with OK or Cancel. The callback works the combo box, the tree and the buttons,
 * and the checks after the call look at the returned flag and at the caller's variable. The
 * picture test constructs the form directly instead. The tests share the two windows that the
 * fixture sets up.
 */
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"

#include "DevicesTreeViewTestSupport.h"
#include "DialogTestSupport.h"

#include "model/CalculatedDoubleParameterUnit.h"

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::DevicesTreeView;

// Two windows: "Цех 1" with a device holding a measured and a calculated parameter in its first
// channel, "Склад" with another device.
class SelectDeviceTreeElementForm : public DevicesTreeView {
 protected:
  void SetUp() override {
    DevicesTreeView::SetUp();
    First = CreateDevicesTreeFrame(true);
    First->SetCaption("Цех 1");
    Second = CreateDevicesTreeFrame(true);
    Second->SetCaption("Склад");
    Device = AddDevice("Котельная");
    // AddDevice's device already has a parameter in its first channel, which serves as Measured;
    // only the calculated one is added here.
    TChannel* channel = Device->Channels().begin()->get();
    Measured = channel->Parameters().begin()->get();
    Calculated = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
    Calculated->InitializeParameter("Мощность", "P", "");
    First->Attach(Device.get());
    Other = AddDevice("Насосная");
    Second->Attach(Other.get());
  }
  TDevicesTreeFrameRef First, Second;
  TDeviceRef Device, Other;
  // Both point into the first channel of Device, which owns the parameters, so they are valid only
  // while Device keeps them.
  TParameter* Measured = nullptr;
  TParameter* Calculated = nullptr;
};

TEST_F(SelectDeviceTreeElementForm, EveryWindowIsListedAndOKNeedsAParameter) {
  // Starts as the other parameter, so that the last check proves the choice was written and not
  // left as it was.
  TParameter* chosen = Measured;
  test::WhenShown<TSelectDeviceTreeElementForm>([&](TSelectDeviceTreeElementForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Выберите параметр");
    ASSERT_EQ(aForm.DevicesTreesComboBox->count(), 2);
    EXPECT_EQ(aForm.DevicesTreesComboBox->itemText(0).toStdString(), "Цех 1");
    EXPECT_EQ(aForm.DevicesTreesComboBox->currentIndex(), 0);
    ASSERT_EQ(aForm.TreeView->topLevelItemCount(), 1);
    // Devices and channels greyed, parameters black, everything down to parameters unfolded.
    QTreeWidgetItem* device = aForm.NodeOf(Device.get());
    EXPECT_FALSE(aForm.NodeAcceptable(device));
    EXPECT_FALSE(aForm.NodeAcceptable(aForm.NodeOf(Device->Channels().begin()->get())));
    EXPECT_TRUE(aForm.NodeAcceptable(aForm.NodeOf(Measured)));
    EXPECT_TRUE(device->isExpanded());
    EXPECT_TRUE(device->child(0)->isExpanded());

    // A device can be the current item, but it is not acceptable here, so OK stays off.
    aForm.TreeView->setCurrentItem(device);
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    aForm.TreeView->setCurrentItem(aForm.NodeOf(Calculated));
    EXPECT_TRUE(aForm.OKButton->isEnabled());

    // Switching the combo rebuilds the tree from the other window.
    aForm.DevicesTreesComboBox->setCurrentIndex(1);
    // NodeOf gives nullptr for an object that the window on show does not hold.
    EXPECT_EQ(aForm.NodeOf(Device.get()), nullptr);
    EXPECT_NE(aForm.NodeOf(Other.get()), nullptr);
    // The choice made in the first window does not carry over to the rebuilt tree.
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    aForm.DevicesTreesComboBox->setCurrentIndex(0);
    // The node is looked up anew after the switches: item pointers taken before a rebuild, such as
    // device, must not be used any more.
    aForm.TreeView->setCurrentItem(aForm.NodeOf(Calculated));
    aForm.OKButton->click();
  });
  EXPECT_TRUE(SelectParameter(chosen));
  EXPECT_EQ(chosen, Calculated);
}

TEST_F(SelectDeviceTreeElementForm, AWindowClosedToTheUserIsMarkedAndEmpty) {
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  // The user's rights name windows by GUID; only the second window is granted, so the first is the
  // closed one.
  user->SetObjects({Second->GUID()});
  user->SetLogged(true);
  Users = std::make_unique<TUsers>();
  Users->Add(user);
  test::WhenShown<TSelectDeviceTreeElementForm>([&](TSelectDeviceTreeElementForm& aForm) {
    EXPECT_EQ(aForm.DevicesTreesComboBox->itemText(0).toStdString(), "Цех 1 <доступ запрещён>");
    EXPECT_EQ(aForm.TreeView->topLevelItemCount(), 0);
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    // The closed window keeps its place in the combo box, so "Склад" is still at index 1.
    aForm.DevicesTreesComboBox->setCurrentIndex(1);
    EXPECT_EQ(aForm.DevicesTreesComboBox->itemText(1).toStdString(), "Склад");
    EXPECT_EQ(aForm.TreeView->topLevelItemCount(), 1);
    aForm.CancelButton->click();
  });
  // Set to a real device first, so that the nullptr below shows that cancelling clears the
  // caller's variable.
  TDevice* device = Device.get();
  EXPECT_FALSE(SelectDevice(device));
  EXPECT_EQ(device, nullptr);
}

TEST_F(SelectDeviceTreeElementForm, CheckingAMeasuredParameterAmongCalculatedOnesIsUndone) {
  std::vector<TCalculatedParameter*> chosen;
  test::WhenShown<TSelectDeviceTreeElementForm>([&](TSelectDeviceTreeElementForm& aForm) {
    // The call below passes First, which limits the choice to that window.
    ASSERT_EQ(aForm.DevicesTreesComboBox->count(), 1);
    QTreeWidgetItem* measured = aForm.NodeOf(Measured);
    // The form takes the mark back while setCheckState is still running, so the next line can
    // already read the undone state.
    measured->setCheckState(0, Qt::Checked);
    EXPECT_EQ(measured->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    aForm.NodeOf(Device.get())->setCheckState(0, Qt::Checked);
    EXPECT_EQ(aForm.NodeOf(Device.get())->checkState(0), Qt::Unchecked);
    aForm.NodeOf(Calculated)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(aForm.NodeOf(Calculated)->checkState(0), Qt::Checked);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  EXPECT_TRUE(SelectCalculatedParameters(chosen, First.get()));
  // Calculated is held as a plain TParameter, so it is cast to the element type of the result.
  EXPECT_EQ(chosen, std::vector<TCalculatedParameter*>{dynamic_cast<TCalculatedParameter*>(Calculated)});
}

TEST_F(SelectDeviceTreeElementForm, TheCallersTestUndoesAChecksItRefuses) {
  // Filled beforehand, so that the empty vector at the end shows that Cancel drops the earlier
  // choice even with a device checked.
  std::vector<TDevice*> chosen{Device.get()};
  // At most one device at a time.
  auto oneAtMost = [](const std::vector<TVisualObject*>& aObjects) { return aObjects.size() <= 1; };
  test::WhenShown<TSelectDeviceTreeElementForm>([&](TSelectDeviceTreeElementForm& aForm) {
    aForm.DevicesTreesComboBox->setCurrentIndex(0);
    aForm.NodeOf(Device.get())->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(SelectDevices(chosen, nullptr, oneAtMost));
  EXPECT_TRUE(chosen.empty());
}

TEST_F(SelectDeviceTreeElementForm, Pictures) {
  test::SavePicturesInBothLanguages("SelectDeviceTreeElementForm", [&](const std::string& aName) {
    TSelectDeviceTreeElementForm form(aName.ends_with("-ru") ? "Выберите параметры" : "Select parameters",
                                      {TAcceptableClass::Parameter}, nullptr, true);
    // Here every parameter is acceptable, measured ones too, so this check mark stays and shows in
    // the picture.
    form.NodeOf(Measured)->setCheckState(0, Qt::Checked);
    test::SavePicture(form, aName);
    // Comparing with an empty list makes a failure print the names of the controls concerned.
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace km
