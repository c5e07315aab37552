/*
 * Shows a list of notification rules with a tool bar to add, edit and delete them, and works on
 * the rules held in FNotifications. Commands change that model first and then rebuild the list
 * from it, so a row number is also the rule's index in the model. Check marks go the other way,
 * from the rows into the model. The two Show functions run the dialog modally and hand the model's
 * rules to the device or devices only after OK.
 */
#include "dialogs/ui/NotificationsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/NotificationSettingsFormUnit.h"
#include "model/DeviceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberNotificationUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SNotificationsFormCaption, "Настройки оповещений");
KM_RESOURCESTRING(SDeviceNotificationsCaption, "Настройки оповещений прибора \"%s\"");
KM_RESOURCESTRING(SGroupNotificationsCaption, "Настройки оповещений группы приборов");
KM_RESOURCESTRING(SAddSoundHint, "Добавить звуковое оповещение");
KM_RESOURCESTRING(SRemoveHint, "Удалить оповещение");
KM_RESOURCESTRING(SEditHint, "Редактировать оповещение");
KM_RESOURCESTRING(SAddEmailHint, "Добавить оповещение по электронной почте");
KM_RESOURCESTRING(SAddSMSHint, "Добавить смс-оповещение");
KM_RESOURCESTRING(SAddCommandLineHint, "Добавить оповещение посредством выполнения команды");
KM_RESOURCESTRING(SAddTelegramHint, "Добавить Телеграм-оповещение");
KM_RESOURCESTRING(SAddViberHint, "Добавить Viber-оповещение");
KM_RESOURCESTRING(SNotificationsList, "Оповещения");

// The kinds' marks, drawn here: a coloured square with the kind's sign.
QIcon KindIcon(int aImageIndex) {
  struct TMark {
    int Index;
    QColor Colour;
    const char* Sign;
  };
  // Tool bar buttons and list rows both look up their icon here, so a kind needs one entry to be
  // marked alike in both places. An index outside the table gets an empty icon.
  static const TMark marks[] = {{4, QColor(0x4C, 0x8B, 0xF5), "\u266A"}, {6, QColor(0xE0, 0x8E, 0x0B), "@"},
                                {8, QColor(0x2E, 0x9E, 0x55), "S"},      {10, QColor(0x55, 0x55, 0x55), ">"},
                                {12, QColor(0x22, 0x9E, 0xD9), "T"},     {14, QColor(0x73, 0x60, 0xF2), "V"}};
  for (const TMark& mark : marks) {
    if (mark.Index != aImageIndex) continue;
    QPixmap pixmap(16, 16);
    // A new QPixmap holds undefined pixels, so without this fill the corners outside the rounded
    // square could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(mark.Colour);
    painter.setPen(Qt::NoPen);
    // The half-pixel inset runs the square from 0.5 to 15.5 on both axes, which leaves its
    // smoothed edge inside the 16-pixel pixmap.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromUtf8(mark.Sign));
    return QIcon(pixmap);
  }
  return {};
}

}  // namespace

TNotficationsForm::TNotficationsForm(TDevice* aDevice, QWidget* aParent) : TOkCancelDialog(aParent), FDevice(aDevice) {
  setObjectName("TNotficationsForm");
  setMinimumSize(560, 360);
  auto* body = new QVBoxLayout(Body());
  body->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  // Appends a button to the bar, so the order of the calls below is the order on screen. A
  // negative image index gives a button with its sign alone.
  auto make = [&](const char* aSign, int aImageIndex) {
    auto* button = new QToolButton(Body());
    button->setText(QString::fromUtf8(aSign));
    if (aImageIndex >= 0) {
      button->setIcon(KindIcon(aImageIndex));
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    bar->addWidget(button);
    return button;
  };
  AddSoundNotificationSpeedButton = make("+", 4);
  AddEmailNotificationSpeedButton = make("+", 6);
  AddSMSNotificationSpeedButton = make("+", 8);
  CommandLineNotificationSpeedButton = make("+", 10);
  AddTelegramNotificationSpeedButton = make("+", 12);
  AddViberSpeedButton = make("+", 14);
  bar->addStretch(1);
  EditNotificationSpeedButton = make("\u270E", -1);
  RemoveNotificationSpeedButton = make("\u2715", -1);
  body->addLayout(bar);
  NotificationsListBox = new QListWidget(Body());
  body->addWidget(NotificationsListBox, 1);
  CancelButton->setShortcut(Qt::Key_Escape);

  // Loading comes before RetranslateUi, which already fills the list from the model. For a group
  // there is no device to load from and the list starts empty.
  if (FDevice) FNotifications.LoadNotifications(*FDevice);
  TNotficationsForm::RetranslateUi();
  FillNotifications(-1);

  // Signals are connected only after the first filling, so building the dialog runs none of the
  // commands.
  const std::pair<QToolButton*, TGUID> adds[] = {
      {AddSoundNotificationSpeedButton, TSoundNotification::ClassIdentifier()},
      {AddEmailNotificationSpeedButton, TEmailNotification::ClassIdentifier()},
      {AddSMSNotificationSpeedButton, TSMSNotification::ClassIdentifier()},
      {CommandLineNotificationSpeedButton, TCommandLineNotification::ClassIdentifier()},
      {AddTelegramNotificationSpeedButton, TTelegramNotification::ClassIdentifier()},
      {AddViberSpeedButton, TViberNotification::ClassIdentifier()}};
  // The init capture copies the GUID into the lambda, as the array it comes from is gone once the
  // constructor returns; a structured binding also cannot be captured directly in C++17.
  for (const auto& [button, kind] : adds)
    connect(button, &QToolButton::clicked, this, [this, kind = kind] { RunGuarded([&] { AddNotification(kind); }); });
  connect(EditNotificationSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { EditNotification(); }); });
  connect(NotificationsListBox, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded([this] { EditNotification(); }); });
  connect(RemoveNotificationSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { RemoveNotification(); }); });
  // itemChanged comes for program changes as well as for the user's clicks, hence the FFilling
  // test. During a refill, a row that has no check state yet reads as unchecked, and the handler
  // would pass false to SetActive for its rule.
  connect(NotificationsListBox, &QListWidget::itemChanged, this, [this] {
    if (!FFilling) RunGuarded([this] { NotificationsListBoxChangeCheck(); });
  });
}

// Needs the buttons and the list to exist, since it sets texts on all of them; the constructor
// therefore calls it after creating them.
void TNotficationsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(FDevice ? QString::fromStdString(LoadResStringFormat(SDeviceNotificationsCaption, {FDevice->Name()}))
                         : Q(SGroupNotificationsCaption));
  const std::pair<QToolButton*, const TResourceString*> hints[] = {
      {AddSoundNotificationSpeedButton, &SAddSoundHint},
      {AddEmailNotificationSpeedButton, &SAddEmailHint},
      {AddSMSNotificationSpeedButton, &SAddSMSHint},
      {CommandLineNotificationSpeedButton, &SAddCommandLineHint},
      {AddTelegramNotificationSpeedButton, &SAddTelegramHint},
      {AddViberSpeedButton, &SAddViberHint},
      {EditNotificationSpeedButton, &SEditHint},
      {RemoveNotificationSpeedButton, &SRemoveHint}};
  for (const auto& [button, hint] : hints) SetAccessibleHint(button, Q(*hint));
  NotificationsListBox->setAccessibleName(Q(SNotificationsList));
  // The rows are rebuilt so that their texts are read from the model again. The current row is
  // read before the call clears the list, so the selection survives.
  FillNotifications(NotificationsListBox->currentRow());
}

// Rebuilds the rows in the order of the model's items, which keeps row numbers valid as model
// indices. An aSelect of -1, or one past the end, leaves no row selected.
void TNotficationsForm::FillNotifications(int aSelect) {
  FFilling = true;
  NotificationsListBox->clear();
  for (const auto& item : FNotifications.Items()) {
    // Passing the list as parent inserts the row at once and gives the list ownership, so the two
    // calls after it already emit itemChanged.
    auto* row = new QListWidgetItem(KindIcon(item.ImageIndex), QString::fromStdString(item.Text), NotificationsListBox);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
  }
  if (aSelect >= 0 && aSelect < NotificationsListBox->count()) NotificationsListBox->setCurrentRow(aSelect);
  FFilling = false;
}

// The model gets the rule dialog as a callback and answers with the new rule's index, or a
// negative number if none was added. With three rules present and a new one at index 3, row 3
// becomes current; after a negative answer the former row stays current.
void TNotficationsForm::AddNotification(const TGUID& aKind) {
  const int added = FNotifications.Add(aKind, [](TDevice* aDevice, TNotification& aNotification) {
    return ShowNotificationSettingsForm(aDevice, aNotification);
  });
  FillNotifications(added >= 0 ? added : NotificationsListBox->currentRow());
}

// With no row selected the model is asked to edit index -1. The list is rebuilt only when Edit
// returns true, and the same row is selected again.
void TNotficationsForm::EditNotification() {
  const int row = NotificationsListBox->currentRow();
  if (FNotifications.Edit(row, [](TDevice* aDevice, TNotification& aNotification) {
        return ShowNotificationSettingsForm(aDevice, aNotification);
      }))
    FillNotifications(row);
}

// Nothing is selected after a deletion, so a second press passes -1 and not the index of the rule
// that moved up into the gap.
void TNotficationsForm::RemoveNotification() {
  if (FNotifications.Delete(NotificationsListBox->currentRow())) FillNotifications(-1);
}

// Writes the check state of every row, not just the changed one, because the connection drops the
// item that the signal carries.
void TNotficationsForm::NotificationsListBoxChangeCheck() {
  for (int i = 0; i < NotificationsListBox->count(); ++i)
    FNotifications.SetActive(i, NotificationsListBox->item(i)->checkState() == Qt::Checked);
}

bool ShowNotificationsForm(TDevice& aDevice) {
  TNotficationsForm form(&aDevice, QApplication::activeWindow());
  // Any result but OK returns before the rules are applied, and the edited copies go away with the
  // form.
  if (form.exec() != QDialog::Accepted) return false;
  form.Notifications().ApplyToDevice();
  return true;
}

// The devices are not looked at until OK. As the list starts empty, OK without adding a rule
// passes on an empty set.
bool ShowDevicesNotificationsForm(const std::vector<TDevice*>& aDevices) {
  TNotficationsForm form(nullptr, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.Notifications().ApplyToDevices(aDevices);
  return true;
}

// Each English text is tied to its string by address, so a new string above needs its own entry
// here. The device caption must keep its %s, which LoadResStringFormat replaces with the device's
// name.
void RegisterNotificationsFormTexts() {
  AddEnglishResourceStrings({{&SNotificationsFormCaption, "Notifications settings"},
                             {&SDeviceNotificationsCaption, "Device \"%s\" notifications settings"},
                             {&SGroupNotificationsCaption, "Device group notifications settings"},
                             {&SAddSoundHint, "Add sound notification"},
                             {&SRemoveHint, "Delete notification"},
                             {&SEditHint, "Edit notification"},
                             {&SAddEmailHint, "Add email notification"},
                             {&SAddSMSHint, "Add SMS notification"},
                             {&SAddCommandLineHint, "Add command execution notification"},
                             {&SAddTelegramHint, "Add Telegram notification"},
                             {&SAddViberHint, "Add Viber notification"},
                             {&SNotificationsList, "Notifications"}});
}

}  // namespace km
