/*
 * Lets the operator pick devices or parameters from a tree in a modal dialog, one by highlighting
 * a row or several by ticking boxes. The free functions at the end build an acceptance rule
 * (wanted class plus the caller's optional test) and run the dialog through a shared single or
 * multiple runner, which hands back plain object pointers that are then cast to the wanted type.
 * Inside the dialog, choosing a window rebuilds the tree, and each change of row or tick
 * recomputes the state of the OK button from that same rule.
 */
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/CalculatedParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SSelectParameter, "Выберите параметр");
KM_RESOURCESTRING(SSelectParameters, "Выберите параметры");
KM_RESOURCESTRING(SSelectCalculatedParameters, "Выберите вычисляемые параметры");
KM_RESOURCESTRING(SSelectDevice, "Выберите прибор");
KM_RESOURCESTRING(SSelectDevices, "Выберите приборы");
KM_RESOURCESTRING(SAccessRestricted, "<доступ запрещён>");
KM_RESOURCESTRING(SCancel, "Отмена");

namespace img = devices_tree_image;

constexpr int kObjectRole = Qt::UserRole + 1;

// The stored void* was made from a TVisualObject*, so it has to be cast back to exactly that type;
// storing a derived pointer directly could give a wrong address here.
TVisualObject* ObjectOf(const QTreeWidgetItem* aItem) {
  return aItem ? static_cast<TVisualObject*>(aItem->data(0, kObjectRole).value<void*>()) : nullptr;
}

// Every node in tree order: each device, then its channels each followed by its parameters.
template <class TVisit>
void Walk(QTreeWidget& aTree, TVisit aVisit) {
  // Pushing in reverse makes the leftmost node come off the stack first. With devices A and B the
  // stack holds B, A; A is popped and its channels go on top of B, so the whole of A is visited
  // before B.
  std::vector<QTreeWidgetItem*> stack;
  for (int i = aTree.topLevelItemCount() - 1; i >= 0; --i) stack.push_back(aTree.topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    aVisit(item);
    for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
  }
}

// Objects of another type and null pointers fail the dynamic_cast and are dropped; the order of
// the rest is kept.
template <class T>
std::vector<T*> Cast(const std::vector<TVisualObject*>& aObjects) {
  std::vector<T*> result;
  for (TVisualObject* object : aObjects)
    if (auto* cast = dynamic_cast<T*>(object)) result.push_back(cast);
  return result;
}

// The parent for the dialogs: the top-level widget with the main form's object name, otherwise the
// active window. With neither the result is null and the dialog opens without a parent.
QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "TMainForm") return widget;
  return QApplication::activeWindow();
}

// The result is cleared first, so every false return leaves the caller with null instead of an
// earlier choice. After OK the class of the highlighted object is tested once more; the caller's
// own test is not repeated here.
bool RunSingle(TVisualObject*& aObject, const TResourceString& aTitle, TElementAcceptance aAcceptance,
               TDevicesTreeFrame* aFrame) {
  aObject = nullptr;
  // Read before the acceptance is moved into the form, so the test after the dialog does not
  // depend on a moved-from object.
  const TAcceptableClass wanted = aAcceptance.AcceptableClass;
  TSelectDeviceTreeElementForm form(LoadResString(aTitle), std::move(aAcceptance), aFrame, false, MainWindow());
  if (form.exec() != QDialog::Accepted) return false;
  TVisualObject* selected = form.SelectedObject();
  if (!IsOfAcceptableClass(selected, wanted)) return false;
  aObject = selected;
  return true;
}

// True reports only that the dialog was accepted. The ticked objects pass through the class filter
// once more, and a cancelled dialog leaves the list empty.
bool RunMultiple(std::vector<TVisualObject*>& aObjects, const TResourceString& aTitle, TElementAcceptance aAcceptance,
                 TDevicesTreeFrame* aFrame) {
  aObjects.clear();
  const TAcceptableClass wanted = aAcceptance.AcceptableClass;
  TSelectDeviceTreeElementForm form(LoadResString(aTitle), std::move(aAcceptance), aFrame, true, MainWindow());
  if (form.exec() != QDialog::Accepted) return false;
  aObjects = AcceptableObjects(form.CheckedObjects(), wanted);
  return true;
}

}  // namespace

TSelectDeviceTreeElementForm::TSelectDeviceTreeElementForm(const std::string& aCaption, TElementAcceptance aAcceptance,
                                                           TDevicesTreeFrame* aFrame, bool aMultiple, QWidget* aParent)
    : QDialog(aParent), FAcceptance(std::move(aAcceptance)), FMultiple(aMultiple) {
  setObjectName("TSelectDeviceTreeElementForm");
  setWindowTitle(Q(aCaption));
  resize(430, 350);
  setMinimumSize(430, 350);
  auto* layout = new QVBoxLayout(this);
  DevicesTreesComboBox = new QComboBox(this);
  DevicesTreesComboBox->setObjectName("DevicesTreesComboBox");
  layout->addWidget(DevicesTreesComboBox);
  TreeView = new QTreeWidget(this);
  TreeView->setObjectName("TreeView");
  TreeView->setHeaderHidden(true);
  TreeView->setIconSize(QSize(16, 16));
  TreeView->setAccessibleName(Q(aCaption));
  TreeView->header()->setAccessibleName(Q(aCaption));
  layout->addWidget(TreeView, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  OKButton = new QPushButton(this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  SetAccessibleText(OKButton, "OK");
  CancelButton = new QPushButton(this);
  CancelButton->setObjectName("CancelButton");
  SetAccessibleText(CancelButton, Q(LoadResString(SCancel)));
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  // The windows offered, in the list's order; those closed to the logged user are named so and
  // carry nothing.
  for (const TDevicesTreeFrameRef& frame : DevicesTreeFrames()) {
    // A given window restricts the choice to itself; null offers them all.
    if (aFrame && frame.get() != aFrame) continue;
    const bool accessible = UserObjectAccessible(frame->GUID());
    DevicesTreesComboBox->addItem(
        Q(accessible ? frame->Caption() : frame->Caption() + " " + LoadResString(SAccessRestricted)));
    // FFrames runs parallel to the combo box rows, so a closed window still takes a place. With
    // the second of three closed it holds first, null, third, and row 2 still finds the third.
    FFrames.push_back(accessible ? frame : nullptr);
  }
  // Connected only after the rows are in: the first row added becomes current at once, which would
  // otherwise build a tree before FFrames has its entry.
  connect(DevicesTreesComboBox, &QComboBox::currentIndexChanged, this, [this] { DevicesTreesComboBoxChange(); });
  connect(TreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* aItem) { TreeViewChangeCheck(aItem); });
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { UpdateOK(); });
  if (DevicesTreesComboBox->count() > 0) DevicesTreesComboBox->setCurrentIndex(0);
  // Called directly because index 0 is normally current already, so setting it again emits no
  // signal; it also sets the name and the OK button when there is no window at all.
  DevicesTreesComboBoxChange();
}

// The item joins the tree as soon as it is constructed, so the setters below can emit itemChanged;
// FBuilding keeps the check handler out of that. The node holds a bare pointer and does not own
// the object, which must outlive its use in the tree.
QTreeWidgetItem* TSelectDeviceTreeElementForm::AddNode(QTreeWidgetItem* aParent, TVisualObject* aObject,
                                                       const std::string& aText, int aImage) {
  auto* item = aParent ? new QTreeWidgetItem(aParent) : new QTreeWidgetItem(TreeView);
  item->setText(0, Q(aText));
  item->setIcon(0, DevicesTreeImage(aImage));
  item->setData(0, kObjectRole, QVariant::fromValue(static_cast<void*>(aObject)));
  // Black for what the caller can take, black at half opacity for the rest.
  item->setForeground(0, IsElementAcceptable(aObject, FAcceptance) ? QColor(0, 0, 0) : QColor(0, 0, 0, 0x80));
  // An item without a check state shows no box, which is how single choice gets a plain tree.
  if (FMultiple) item->setCheckState(0, Qt::Unchecked);
  return item;
}

// Rebuilds the tree for the current window. Ticks are not carried over: the old nodes are deleted,
// so a multiple choice always comes from one window.
void TSelectDeviceTreeElementForm::DevicesTreesComboBoxChange() {
  FBuilding = true;
  TreeView->clear();
  const int index = DevicesTreesComboBox->currentIndex();
  // Named by the window it shows; without any window, by the dialog's title.
  DevicesTreesComboBox->setAccessibleName(index >= 0 ? DevicesTreesComboBox->currentText() : windowTitle());
  const TAcceptableClass wanted = FAcceptance.AcceptableClass;
  // The tree opens down to the wanted level. For a device everything stays collapsed, for a
  // channel the devices open, and for either kind of parameter the channels open too.
  const bool expandDevices = wanted != TAcceptableClass::Device;
  const bool expandChannels = wanted == TAcceptableClass::Parameter || wanted == TAcceptableClass::CalculatedParameter;
  // The index is -1 when the combo box is empty, so the sign is tested before the cast to size_t
  // would turn it into a huge number. A null entry, a closed window, leaves the tree empty.
  if (index >= 0 && static_cast<size_t>(index) < FFrames.size() && FFrames[static_cast<size_t>(index)]) {
    for (const TDeviceRef& device : FFrames[static_cast<size_t>(index)]->AttachedDevices()) {
      QTreeWidgetItem* deviceNode = AddNode(nullptr, device.get(), device->Name(), img::Device);
      for (const auto& channel : device->Channels()) {
        QTreeWidgetItem* channelNode = AddNode(deviceNode, channel.get(), channel->Name(), img::Channel);
        for (const auto& parameter : channel->Parameters())
          AddNode(channelNode, parameter.get(), parameter->FullName(),
                  dynamic_cast<const TCalculatedParameter*>(parameter.get()) ? img::Function : img::MeasuredParameter);
        channelNode->setExpanded(expandChannels);
      }
      deviceNode->setExpanded(expandDevices);
    }
  }
  FBuilding = false;
  UpdateOK();
}

// Takes back a tick that the rule refuses. The signal comes after the state has changed, so
// CheckedObjects already includes the item just ticked.
void TSelectDeviceTreeElementForm::TreeViewChangeCheck(QTreeWidgetItem* aItem) {
  if (FBuilding || !FMultiple) return;
  const bool checked = aItem->checkState(0) == Qt::Checked;
  if (!CheckStands(ObjectOf(aItem), checked, CheckedObjects(), FAcceptance)) {
    // Without the blocker, clearing the box would emit itemChanged and enter this handler again.
    QSignalBlocker block(TreeView);
    aItem->setCheckState(0, Qt::Unchecked);
  }
  UpdateOK();
}

// Multiple choice is judged by the ticks alone and single choice by the highlighted row, so moving
// the highlight does not alter the outcome in multiple mode.
void TSelectDeviceTreeElementForm::UpdateOK() {
  ApplyControlState(OKButton, FMultiple ? MultipleChoiceState(CheckedObjects(), FAcceptance)
                                        : SingleChoiceState(SelectedObject(), FAcceptance));
}

TVisualObject* TSelectDeviceTreeElementForm::SelectedObject() const { return ObjectOf(TreeView->currentItem()); }

// The objects come in tree order, not in the order of ticking: ticking the third device and then
// the first gives first, third.
std::vector<TVisualObject*> TSelectDeviceTreeElementForm::CheckedObjects() const {
  std::vector<TVisualObject*> objects;
  Walk(*TreeView, [&](QTreeWidgetItem* aItem) {
    if (aItem->checkState(0) == Qt::Checked) objects.push_back(ObjectOf(aItem));
  });
  return objects;
}

QTreeWidgetItem* TSelectDeviceTreeElementForm::NodeOf(const TVisualObject* aObject) const {
  QTreeWidgetItem* found = nullptr;
  Walk(*TreeView, [&](QTreeWidgetItem* aItem) {
    // Walk cannot be stopped early, so the test of found keeps the first match while the remaining
    // nodes are passed over.
    if (!found && ObjectOf(aItem) == aObject) found = aItem;
  });
  return found;
}

// Reads the answer back from the text colour set in AddNode: full opacity (0xFF) means acceptable,
// 0x80 means not. Changing those colours changes this result.
bool TSelectDeviceTreeElementForm::NodeAcceptable(const QTreeWidgetItem* aItem) const {
  return aItem && aItem->foreground(0).color().alpha() == 0xFF;
}

// The single choosers fill the one-object test and leave the whole-list test empty; the multiple
// ones do the reverse. On cancel aParameter becomes null.
bool SelectParameter(TParameter*& aParameter, TDevicesTreeFrame* aDevicesTreeFrame,
                     TAcceptElementFunction aAcceptElementFunction) {
  TVisualObject* object = nullptr;
  const bool chosen =
      RunSingle(object, SSelectParameter, {TAcceptableClass::Parameter, std::move(aAcceptElementFunction), {}},
                aDevicesTreeFrame);
  aParameter = dynamic_cast<TParameter*>(object);
  return chosen;
}

// The caller's list is replaced even on cancel, when it ends up empty.
bool SelectParameters(std::vector<TParameter*>& aParameters, TDevicesTreeFrame* aDevicesTreeFrame,
                      TAcceptElementsFunction aAcceptElementsFunction) {
  std::vector<TVisualObject*> objects;
  const bool chosen =
      RunMultiple(objects, SSelectParameters, {TAcceptableClass::Parameter, {}, std::move(aAcceptElementsFunction)},
                  aDevicesTreeFrame);
  aParameters = Cast<TParameter>(objects);
  return chosen;
}

bool SelectCalculatedParameters(std::vector<TCalculatedParameter*>& aParameters, TDevicesTreeFrame* aDevicesTreeFrame,
                                TAcceptElementsFunction aAcceptElementsFunction) {
  // Every object calculated first, then the caller's own test.
  TAcceptElementsFunction test = [caller =
                                      std::move(aAcceptElementsFunction)](const std::vector<TVisualObject*>& aObjects) {
    for (TVisualObject* object : aObjects)
      if (!IsOfAcceptableClass(object, TAcceptableClass::CalculatedParameter)) return false;
    // An empty selection passes the loop, so the caller's test decides on it; without such a test
    // the answer is true.
    return !caller || caller(aObjects);
  };
  std::vector<TVisualObject*> objects;
  const bool chosen = RunMultiple(objects, SSelectCalculatedParameters,
                                  {TAcceptableClass::CalculatedParameter, {}, std::move(test)}, aDevicesTreeFrame);
  aParameters = Cast<TCalculatedParameter>(objects);
  return chosen;
}

bool SelectDevice(TDevice*& aDevice, TDevicesTreeFrame* aDevicesTreeFrame,
                  TAcceptElementFunction aAcceptElementFunction) {
  TVisualObject* object = nullptr;
  const bool chosen = RunSingle(object, SSelectDevice,
                                {TAcceptableClass::Device, std::move(aAcceptElementFunction), {}}, aDevicesTreeFrame);
  aDevice = dynamic_cast<TDevice*>(object);
  return chosen;
}

bool SelectDevices(std::vector<TDevice*>& aDevices, TDevicesTreeFrame* aDevicesTreeFrame,
                   TAcceptElementsFunction aAcceptElementsFunction) {
  std::vector<TVisualObject*> objects;
  const bool chosen = RunMultiple(
      objects, SSelectDevices, {TAcceptableClass::Device, {}, std::move(aAcceptElementsFunction)}, aDevicesTreeFrame);
  aDevices = Cast<TDevice>(objects);
  return chosen;
}

// The table is keyed by the addresses of the constants above, so a new text needs its own row
// here. The OK label is a plain literal and has none.
void RegisterSelectDeviceTreeElementFormTexts() {
  AddEnglishResourceStrings({
      {&SSelectParameter, "Select parameter"},
      {&SSelectParameters, "Select parameters"},
      {&SSelectCalculatedParameters, "Select calculated parameters"},
      {&SSelectDevice, "Select device"},
      {&SSelectDevices, "Select devices"},
      {&SAccessRestricted, "<access restricted>"},
      {&SCancel, "Cancel"},
  });
}

}  // namespace km
