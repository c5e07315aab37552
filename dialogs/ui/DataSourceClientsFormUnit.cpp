/*
 * Shows a modal table of the clients a data source hears and adds the chosen one as a device.
 * Refresh reads the clients into FDevicesOnAir and rebuilds the grid from it, so that grid row i
 * stands for Records[i]; the selection code relies on this match. UpdateState derives the Add
 * button's state and the address colours from the records and the selection, and runs after a
 * refresh, a selection change and an addition. AddOneButtonClick passes the record to
 * AddDataSourceClient together with a callback that opens the common settings dialog.
 */
#include "dialogs/ui/DataSourceClientsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SDataSourceClientsCaption, "Приборы на связи");
KM_RESOURCESTRING(SDataSourceClientsRefresh, "Обновить");
KM_RESOURCESTRING(SDataSourceClientsRefreshHint, "Загрузить список из прибора");
KM_RESOURCESTRING(SDataSourceClientsAddOne, "Добавить");
KM_RESOURCESTRING(SDataSourceClientsAddOneHint, "Добавить выделенный прибор в список");
KM_RESOURCESTRING(SDataSourceClientsColumnDevice, "Прибор");
KM_RESOURCESTRING(SDataSourceClientsColumnAddress, "Адрес");
KM_RESOURCESTRING(SDataSourceClientsColumnData, "Данные");
KM_RESOURCESTRING(SDataSourceClientsColumnTimestamp, "Дата/время");
KM_RESOURCESTRING(SDataSourceClientsColumnBattery, "Заряд");
KM_RESOURCESTRING(SDataSourceClientsColumnSignal, "Сигнал");

const QColor kTakenAddressColor(0xB8, 0x86, 0x0B);

// Throws rather than returning null, so the form can bind a reference member in its initializer
// list. A device that is no data source thus stops the construction before a widget is made, and
// the exception leaves ShowDataSourceClients too.
IDataSource& RequireDataSource(TDevice& aDevice) {
  auto* source = dynamic_cast<IDataSource*>(&aDevice);
  if (!source) throw std::runtime_error(LoadResString(SNotDataSource));
  return *source;
}

}  // namespace

// FDevice and FDataSource are two views of the same object: the first is used to add devices and
// judge addresses, the second to read the clients.
TDataSourceClientsForm::TDataSourceClientsForm(TDevice& aDataSource, QWidget* aParent)
    : QDialog(aParent), FDevice(aDataSource), FDataSource(RequireDataSource(aDataSource)) {
  setObjectName("TDataSourceClientsForm");
  resize(800, 260);
  setMinimumSize(600, 260);
  auto* layout = new QVBoxLayout(this);
  Splitter = new QSplitter(Qt::Horizontal, this);
  StringGrid = new QTableWidget(0, static_cast<int>(DataSourceClientsColumnCount), Splitter);
  StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every column takes an equal share of the grid's width.
  StringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  StringGrid->verticalHeader()->hide();
  ControlLayout = new QWidget(Splitter);
  ControlLayout->setMinimumWidth(20);
  auto* controls = new QVBoxLayout(ControlLayout);
  RefreshButton = new QPushButton(ControlLayout);
  AddOneButton = new QPushButton(ControlLayout);
  RefreshResultLabel = new QLabel(ControlLayout);
  RefreshResultLabel->setAlignment(Qt::AlignCenter);
  // Narrowed by the operator, the column wraps the result rather than cutting it.
  RefreshResultLabel->setWordWrap(true);
  for (QPushButton* button : {RefreshButton, AddOneButton}) {
    // Push buttons in a QDialog are auto-default and would take Enter while focused; with this
    // off, Enter stays with the default OK button.
    button->setAutoDefault(false);
    controls->addWidget(button);
  }
  controls->addWidget(RefreshResultLabel);
  controls->addStretch(1);
  Splitter->addWidget(StringGrid);
  Splitter->addWidget(ControlLayout);
  // Extra width goes to the grid when the dialog grows, while the next line keeps either pane from
  // being dragged down to nothing.
  Splitter->setStretchFactor(0, 1);
  Splitter->setChildrenCollapsible(false);
  layout->addWidget(Splitter, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  OKButton = new QPushButton(this);
  OKButton->setDefault(true);
  bottom->addWidget(OKButton);
  layout->addLayout(bottom);
  RetranslateUi();

  connect(RefreshButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { Refresh(); }); });
  connect(AddOneButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { AddOneButtonClick(); }); });
  connect(StringGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateState(); });
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // There are no records yet, so this gives the Add button its state for no client, until Refresh
  // fills the list and a row is selected.
  UpdateState();
}

void TDataSourceClientsForm::RetranslateUi() {
  setWindowTitle(Q(SDataSourceClientsCaption));
  SetAccessibleText(RefreshButton, Q(SDataSourceClientsRefresh));
  RefreshButton->setToolTip(Q(SDataSourceClientsRefreshHint));
  SetAccessibleText(AddOneButton, Q(SDataSourceClientsAddOne));
  SetControlHint(AddOneButton, Q(SDataSourceClientsAddOneHint));
  StringGrid->setHorizontalHeaderLabels({Q(SDataSourceClientsColumnDevice), Q(SDataSourceClientsColumnAddress),
                                         Q(SDataSourceClientsColumnData), Q(SDataSourceClientsColumnTimestamp),
                                         Q(SDataSourceClientsColumnBattery), Q(SDataSourceClientsColumnSignal)});
  // The grid's headers and corner button are parts of the grid and carry its name.
  StringGrid->setAccessibleName(Q(SDataSourceClientsCaption));
  for (QWidget* part : StringGrid->findChildren<QHeaderView*>()) part->setAccessibleName(Q(SDataSourceClientsCaption));
  for (QWidget* part : StringGrid->findChildren<QAbstractButton*>())
    part->setAccessibleName(Q(SDataSourceClientsCaption));
  SetAccessibleText(OKButton, "OK");
  // The column opens wide enough for its buttons and any result the label shows, in this language.
  int widest = 0;
  // Takes the largest text width as the label's minimum: results 120, 180 and 90 pixels wide give
  // 180. It is measured again on each language change, because the texts change with it.
  for (const std::string& text : DataSourceClientsResultTexts())
    widest = std::max(widest, RefreshResultLabel->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
  RefreshResultLabel->setMinimumWidth(widest);
}

// Qt sends LanguageChange when the translation changes; the captions are then set again before the
// base class handles the event.
void TDataSourceClientsForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

void TDataSourceClientsForm::Refresh() {
  // The records are replaced before the grid is touched, because changing the rows can emit
  // itemSelectionChanged and so run UpdateState in the middle of this method. If 5 rows shrink to
  // 2 while row 4 is current, UpdateState already sees 2 records and its range check rejects row
  // 4.
  FDevicesOnAir = ReadDataSourceClients(FDataSource);
  RefreshResultLabel->setText(QString::fromStdString(FDevicesOnAir.ResultText));
  const auto& records = FDevicesOnAir.Records;
  StringGrid->setRowCount(static_cast<int>(records.size()));
  for (int row = 0; row < static_cast<int>(records.size()); ++row) {
    const auto texts = DataSourceClientRow(*records[static_cast<size_t>(row)]);
    // The texts must come in the order of the header labels. setItem takes ownership of the new
    // item and deletes the one it replaces, so repeated refreshes do not pile up items.
    for (size_t column = 0; column < texts.size(); ++column)
      StringGrid->setItem(row, static_cast<int>(column), new QTableWidgetItem(QString::fromStdString(texts[column])));
  }
  // Needed even if the selection did not change: the new cells have no address colour yet.
  UpdateState();
}

void TDataSourceClientsForm::UpdateState() {
  const auto& records = FDevicesOnAir.Records;
  const int row = StringGrid->currentRow();
  // A QTableWidget can have a current row with nothing selected, and currentRow is -1 when there
  // is none, so both are checked. The upper bound covers the moment in Refresh when the grid and
  // the records differ in size.
  const bool selected = !StringGrid->selectedItems().isEmpty() && row >= 0 && row < static_cast<int>(records.size());
  ApplyControlState(AddOneButton,
                    AddDataSourceClientState(FDevice, selected ? records[static_cast<size_t>(row)].get() : nullptr));
  // Goes through all the rows, not just the selected one, since adding a device can change which
  // addresses are taken. A cell may still be null when this runs halfway through Refresh, hence
  // the test of the item.
  for (int i = 0; i < static_cast<int>(records.size()); ++i)
    if (QTableWidgetItem* item = StringGrid->item(i, static_cast<int>(DataSourceClientsAddressColumn)))
      item->setForeground(DataSourceClientAddable(FDevice, *records[static_cast<size_t>(i)])
                              ? StringGrid->palette().text()
                              : QBrush(kTakenAddressColor));
}

void TDataSourceClientsForm::AddOneButtonClick() {
  const int row = StringGrid->currentRow();
  // The method is public and can be called without the button, so it checks the selection itself
  // and does nothing if no valid row is selected.
  if (StringGrid->selectedItems().isEmpty() || row < 0 || row >= static_cast<int>(FDevicesOnAir.Records.size())) return;
  // The record stays while the dialog adds its device, whatever a refresh does meanwhile.
  const TClientDataRef record = FDevicesOnAir.Records[static_cast<size_t>(row)];
  // The callback returns true only after OK in the common settings dialog, and so tells
  // AddDataSourceClient whether the operator confirmed the device.
  AddDataSourceClient(FDevice, *record, [](TDevice& aDevice) { return ShowDeviceCommonSettingsForm(aDevice, true); });
  // The address just added may now be taken, which changes its colour and the state of Add while
  // the same row stays selected.
  UpdateState();
}

void ShowDataSourceClients(TDevice& aDataSource) {
  TDataSourceClientsForm form(aDataSource, QApplication::activeWindow());
  // A zero timer fires only once exec runs its event loop, so the window is opened before the
  // device is read. The form is the timer's context object, so the call is dropped if the form is
  // gone; the captured reference stays valid because exec blocks here.
  QTimer::singleShot(0, &form, [&form] { RunGuarded([&form] { form.Refresh(); }); });
  form.exec();
}

// The English counterparts of the strings at the top, matched by the address of each string.
void RegisterDataSourceClientsFormTexts() {
  AddEnglishResourceStrings({
      {&SDataSourceClientsCaption, "Devices on air"},
      {&SDataSourceClientsRefresh, "Update"},
      {&SDataSourceClientsRefreshHint, "Reload the list from the device"},
      {&SDataSourceClientsAddOne, "Add device"},
      {&SDataSourceClientsAddOneHint, "Add selected device to device tree form"},
      {&SDataSourceClientsColumnDevice, "Device"},
      {&SDataSourceClientsColumnAddress, "Address"},
      {&SDataSourceClientsColumnData, "Data"},
      {&SDataSourceClientsColumnTimestamp, "Datetme"},
      {&SDataSourceClientsColumnBattery, "Battery"},
      {&SDataSourceClientsColumnSignal, "Signal"},
  });
}

}  // namespace km
