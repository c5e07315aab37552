/*
 * Keeps the program's event journal. A Journal... method builds a localized text, AddEntry makes
 * an entry of it, and Enqueue shows it to the sink and puts it into a bounded queue, from which
 * one writer thread stores it in SQLite and then passes it to a callback on the main thread. The
 * queue, the counters and the callbacks live in FShared under one lock, with one condition
 * variable for everyone who waits. Failed writes are kept and retried, and a damaged file is
 * replaced by a new one. InitializeJournal starts the writer; the destructor lets it write the
 * rest.
 */
#include "model/JournalUnit.h"

#include "model/AttachableFrameInterfaceUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/NotificationRuleUnit.h"
#include "base/NumberFormat.h"
#include "model/ParameterUnit.h"
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/UserUnit.h"
#include "base/WholeSecondsUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"

#include <pthread.h>

#include <cstdio>

namespace km {

namespace {

// The event vocabulary: Russian texts with their English twins.
KM_RESOURCESTRING(SJournalApplicationStarted, "Программа запущена");
KM_RESOURCESTRING(SJournalApplicationStopped, "Выход из программы");
KM_RESOURCESTRING(SJournalServiceStarted, "Служба запущена");
KM_RESOURCESTRING(SJournalServiceStopped, "Служба остановлена");
// Arguments are filled in by position, so the number, order and kind of the placeholders have to
// agree with the call that uses the text.
KM_RESOURCESTRING(SJournalUserLoggedIn, "Пользователь \"%s\" вошёл в систему");
KM_RESOURCESTRING(SJournalUserListChanged, "Изменён список пользователей");
// JournalAttachableFrameAdded picks one of these five by the kind of frame; this one serves the
// kinds that have no text of their own.
KM_RESOURCESTRING(SJournalAttachableFrameAdded1, "Создано окно \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameAdded2, "Создано окно списка устройств \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameAdded3, "Создано окно просмотра статистики в табличном виде \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameAdded4, "Создано окно просмотра статистики в графическом виде \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameAdded5, "Создано окно просмотра сводки статистики \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameDeleted, "Удалено окно \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameSettingsChanged, "Изменены настройки окна \"%s\"");
KM_RESOURCESTRING(SJournalAttachableFrameError, "Ошибка окна \"%s\": %s");
KM_RESOURCESTRING(SJournalSMTPSettingsChanged, "Изменены настройки электронной почты и/или списков получателей");
KM_RESOURCESTRING(SJournalGSMSettingsChanged, "Изменены настройки GSM-модема и/или списков получателей");
KM_RESOURCESTRING(SJournalTelegramSettingsChanged, "Изменены настройки Телеграм-бота и/или списков получателей");
KM_RESOURCESTRING(SJournalViberSettingsChanged, "Изменены настройки Viber-бота и/или списков получателей");
KM_RESOURCESTRING(SJournalMQTTSettingsChanged,
                  "Изменены настройки подключения к MQTT-брокеру для экспорта данных приборов");
KM_RESOURCESTRING(SJournalWebServerStarted, "Веб-сервер запущен на порту %d");
KM_RESOURCESTRING(SJournalWebServerStopped, "Веб-сервер остановлен");
KM_RESOURCESTRING(SJournalWebServerSettingsChanged, "Изменены настройки веб-сервера");
KM_RESOURCESTRING(SJournalWebServerException, "Критическая ошибка веб-сервера: \"%s\"!");
KM_RESOURCESTRING(SJournalWebServerUserLoggedIn, "Пользователь \"%s\" вошёл в систему через веб-интерфейс");
KM_RESOURCESTRING(SJournalWebServerUserLoggedOut, "Пользователь \"%s\" вышел из системы через веб-интерфейс");
KM_RESOURCESTRING(SJournalWebServerLoginFailed,
                  "Неудачная попытка входа пользователя \"%s\" через веб-интерфейс с адреса %s");
KM_RESOURCESTRING(SJournalTCPServerStarted, "TCP-сервер запущен на порту %d");
KM_RESOURCESTRING(SJournalTCPServerStopped, "TCP-сервер остановлен");
KM_RESOURCESTRING(SJournalTCPServerSettingsChanged, "Изменены настройки TCP-сервера");
KM_RESOURCESTRING(SJournalTCPServerException, "Критическая ошибка TCP-сервера: \"%s\"!");
KM_RESOURCESTRING(SJournalKavexPassiveJSONUDPServerStarted,
                  "UDP-сервер, принимающий данные от приборов, запущен на порту %d");
KM_RESOURCESTRING(SJournalKavexPassiveJSONUDPServerStopped, "UDP-сервер, принимающий данные от приборов, остановлен");
KM_RESOURCESTRING(SJournalKavexPassiveJSONUDPServerException,
                  "Критическая ошибка UDP-сервера, принимающего данные от приборов: \"%s\"!");
KM_RESOURCESTRING(SJournalOPCServerStarted, "OPC-сервер программы запущен");
KM_RESOURCESTRING(SJournalOPCServerStopped, "OPC-сервер программы остановлен");
KM_RESOURCESTRING(SJournalOPCServerSettingsChanged, "Изменены настройки OPC-сервера");
KM_RESOURCESTRING(SJournalOPCServerUserLoggedIn, "Пользователь \"%s\" вошёл в систему на OPC-сервере");
KM_RESOURCESTRING(SJournalOPCServerUserLoggedOut1, "Пользователь \"%s\" вышел из системы на OPC-сервере");
KM_RESOURCESTRING(SJournalOPCServerUserLoggedOut2, "Пользователь вышел из системы на OPC-сервере");
KM_RESOURCESTRING(SJournalOPCServerShutdown,
                  "OPC-сервер, с которого прибор получает данные, сообщил о прекращении работы (\"%s\")!");
KM_RESOURCESTRING(SJournalAutobackupSettingsChanged, "Изменены настройки автоматического резервного копирования");
KM_RESOURCESTRING(SJournalMQTTClientException, "Во время работы MQTT-клиента произошла ошибка: \"%s\"!");
// NotificationQueuedText picks one of these seven by notification class, with this one as the
// fallback. One and the same call fills whichever is picked, so all of them need description,
// device name and tech number in this order.
KM_RESOURCESTRING(SJournalNotificationQueued1, "Сработало оповещение \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued2, "Сработало звуковое оповещение \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued3, "Сработало оповещение по электронной почте \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued4, "Сработало СМС-оповещение \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued5, "Сработало Телеграм-оповещение \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued6, "Сработало Viber-оповещение \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationQueued7,
                  "Сработало оповещение посредством выполнения команды \"%s\" прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalNotificationException,
                  "Во время срабатывания оповещения \"%s\" прибора \"%s\" {%s} произошла ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalNotificationRecipientsListNotFound,
                  "Один или несколько списков получателей оповещения \"%s\" прибора \"%s\" {%s} не найдены");
KM_RESOURCESTRING(SJournalNotificationEmptyRecipientsList,
                  "Список получателей оповещения \"%s\" прибора \"%s\" {%s} пуст");
KM_RESOURCESTRING(SJournalDevicePollStarted, "Опрос прибора \"%s\" {%s} запущен");
KM_RESOURCESTRING(SJournalDevicePollStopped, "Опрос прибора \"%s\" {%s} остановлен");
KM_RESOURCESTRING(SJournalDeviceAdded, "Добавлен новый прибор \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceDeleted, "Удалён прибор \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceCommonSettingsChanged, "Изменены общие настройки прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceExchangeSettingsChanged, "Изменены настройки интерфейса связи прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceNotificationsSettingsChanged, "Изменены настройки оповещений прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceDataExportSettingsChanged, "Изменены настройки экспорта данных прибора \"%s\" {%s}");
// In the activity pairs of devices, channels and parameters, 1 is the text for active and 2 the
// text for inactive.
KM_RESOURCESTRING(SJournalDeviceActivityChanged1, "Прибор \"%s\" {%s} переведён в активное состояние");
KM_RESOURCESTRING(SJournalDeviceActivityChanged2, "Прибор \"%s\" {%s} переведён в неактивное состояние");
KM_RESOURCESTRING(SJournalDeviceMoved, "Прибор \"%s\" {%s} перенесён из окна \"%s\" в окно \"%s\"");
KM_RESOURCESTRING(SJournalDeviceConfigurationChanged, "Изменена конфигурация прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceStatisticRead,
                  "Загружены данные автоматической статистики из SD-карты прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceStatisticDownloaded,
                  "Загружены данные автоматической статистики из внутренней памяти прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceStoreDownloaded,
                  "Загружены данные ручной статистики из внутренней памяти прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalRemoteDeviceStructureSynchronized,
                  "Каналы и параметры прибора \"%s\" {%s} синхронизированы с его удалённым прототипом");
// The first %d is the number of columns needed, the second the number allowed. Both are integers,
// so swapped arguments would compile and give a wrong message.
KM_RESOURCESTRING(SJournalRemoteDeviceStructureRefused,
                  "Структура удалённого прототипа прибора \"%s\" {%s} не принята: для хранения её данных нужно %d "
                  "столбцов таблицы статистики, а база данных допускает не более %d");
KM_RESOURCESTRING(SJournalRemoteDeviceStatisticSynchronized,
                  "Данные прибора \"%s\" {%s} синхронизированы с его удалённым прототипом за период %s - %s");
KM_RESOURCESTRING(SJournalDeviceStartPollError,
                  "Во время инициализации опроса прибора \"%s\" {%s} произошла ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDeviceStartPollWarning,
                  "Во время инициализации опроса прибора \"%s\" {%s} произошла внештатная ситуация: \"%s\"!");
KM_RESOURCESTRING(SJournalDevicePollPeriodOutOfRange,
                  "Период опроса прибора \"%s\" {%s} в файле настроек вне допустимых пределов и исправлен: \"%s\"!");
KM_RESOURCESTRING(SJournalDeviceStartPollException,
                  "Во время инициализации опроса прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDeviceEndPollException,
                  "Во время финализации опроса прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDevicePollException,
                  "Во время опроса прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDeviceDatabaseInitializationException,
                  "Критическая ошибка при инициализации базы данных прибора \"%s\" {%s}: \"%s\"!");
KM_RESOURCESTRING(
    SJournalDeviceDatabaseException,
    "Во время записи в базу данных результатов измерений прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDevicePollRestored, "Опрос прибора \"%s\" {%s} снова проходит без ошибок");
KM_RESOURCESTRING(SJournalDeviceDatabaseRestored,
                  "Запись в базу данных результатов измерений прибора \"%s\" {%s} возобновлена");
// In order: device name, tech number, reason, the damaged file and the name it is kept under.
KM_RESOURCESTRING(SJournalDeviceDatabaseSetAside,
                  "База данных результатов измерений прибора \"%s\" {%s} повреждена (\"%s\"): файл \"%s\" сохранён как "
                  "\"%s\", измерения записываются в новую базу данных");
// The journal's own variant has no device: reason, file, the name it is kept under.
// SetDatabaseAside fills it.
KM_RESOURCESTRING(SJournalDatabaseSetAside,
                  "База данных журнала событий повреждена (\"%s\"): файл \"%s\" сохранён как \"%s\", события "
                  "записываются в новую базу данных");
KM_RESOURCESTRING(SJournalDeviceNotificationsException,
                  "Во время исполнения оповещений прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalDeviceDataExportException,
                  "Во время экспорта данных прибора \"%s\" {%s} произошла критическая ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalChannelAdded, "Добавлен новый канал \"%s\"");
KM_RESOURCESTRING(SJournalChannelDeleted, "Удалён канал \"%s\"");
KM_RESOURCESTRING(SJournalChannelSettingsChanged, "Изменены настройки канала \"%s\"");
KM_RESOURCESTRING(SJournalChannelActivityChanged1, "Канал \"%s\" переведён в активное состояние");
KM_RESOURCESTRING(SJournalChannelActivityChanged2, "Канал \"%s\" переведён в неактивное состояние");
KM_RESOURCESTRING(SJournalParameterAdded1, "Добавлен новый параметр \"%s\"");
KM_RESOURCESTRING(SJournalParameterAdded2, "Добавлен новый измеряемый параметр \"%s\"");
KM_RESOURCESTRING(SJournalParameterAdded3, "Добавлен новый вычисляемый параметр \"%s\"");
KM_RESOURCESTRING(SJournalParameterDeleted, "Удалён параметр \"%s\"");
KM_RESOURCESTRING(SJournalParameterCommonSettingsChanged, "Изменены общие настройки параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterThresholdsSettingsChanged, "Изменены настройки пороговых значений параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterCalculationSettingsChanged, "Изменены настройки вычисления параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterReadSettingsChanged, "Изменены настройки вычитывания параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterOPCSettingsChanged, "Изменены настройки получения данных OPC-параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterActivityChanged1, "Параметр \"%s\" переведён в активное состояние");
KM_RESOURCESTRING(SJournalParameterActivityChanged2, "Параметр \"%s\" переведён в неактивное состояние");
KM_RESOURCESTRING(SJournalParameterThresholdViolated, "Параметр \"%s\" нарушил пороговое значение \"%s\"");
KM_RESOURCESTRING(SJournalParameterThresholdNormalized,
                  "Параметр \"%s\" более не нарушает установленное пороговое значение \"%s\"");
KM_RESOURCESTRING(SJournalDeviceError, "Ошибка прибора \"%s\" {%s}");
KM_RESOURCESTRING(SJournalDeviceErrorChanged2, "Прибор \"%s\" {%s} больше не находится в состоянии ошибки");
KM_RESOURCESTRING(SJournalDeviceWarning, "Предупреждение прибора \"%s\" {%s}");
// The warning has its own place in this text, while SJournalDeviceWarning gets it appended by
// WithDetail.
KM_RESOURCESTRING(SJournalDeviceWarningChanged1, "Предупреждение прибора \"%s\" {%s}: %s");
KM_RESOURCESTRING(SJournalDeviceWarningChanged2, "Прибор \"%s\" {%s} больше не находится в состоянии предупреждения");
KM_RESOURCESTRING(SJournalChannelError, "Ошибка канала \"%s\"");
KM_RESOURCESTRING(SJournalChannelErrorChanged2, "Канал \"%s\" больше не находится в состоянии ошибки");
KM_RESOURCESTRING(SJournalChannelWarning, "Предупреждение канала \"%s\"");
KM_RESOURCESTRING(SJournalChannelWarningChanged1, "Предупреждение канала \"%s\": %s");
KM_RESOURCESTRING(SJournalChannelWarningChanged2, "Канал \"%s\" больше не находится в состоянии предупреждения");
KM_RESOURCESTRING(SJournalParameterError, "Ошибка параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterErrorChanged2, "Параметр \"%s\" больше не находится в состоянии ошибки");
KM_RESOURCESTRING(SJournalParameterWarning, "Предупреждение параметра \"%s\"");
KM_RESOURCESTRING(SJournalParameterWarningChanged2, "Параметр \"%s\" больше не находится в состоянии предупреждения");
KM_RESOURCESTRING(SJournalAutoreportStart, "Начато формирование автоматического отчёта окна \"%s\"");
KM_RESOURCESTRING(SJournalAutoreportSuccess, "Автоматический отчёт окна \"%s\" успешно сформирован");
KM_RESOURCESTRING(SJournalAutoreportException,
                  "Во время создания автоматического отчёта для окна \"%s\" произошла ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalAutoreportRecipientsListNotFound,
                  "Один или несколько списков получателей автоматического отчёта окна \"%s\" не найдены");
KM_RESOURCESTRING(SJournalAutoreportEmptyRecipientsList, "Список получателей автоматического отчёта \"%s\" пуст");
KM_RESOURCESTRING(SJournalBackupStart, "Начата процедура резервного копирования конфигурации и баз данных");
KM_RESOURCESTRING(SJournalBackupSuccess, "Резервная копия конфигурации и баз данных успешно создана (%s)");
KM_RESOURCESTRING(SJournalBackupAbort, "Процесс создания резервной копии был прерван пользователем!");
KM_RESOURCESTRING(SJournalBackupException,
                  "Во время создания резервной копии конфигурации и баз данных произошла ошибка: \"%s\"!");
KM_RESOURCESTRING(SJournalRestoreSuccess,
                  "Конфигурация и базы данных были успешно восстановлены из резервной копии от %s");
KM_RESOURCESTRING(SJournalSchedulerException,
                  "Во время проверки времени наступления запланированных событий произошла ошибка: \"%s\"!");

KM_RESOURCESTRING(SJournalUserListSaveException, "Не удалось сохранить список пользователей: \"%s\"!");
KM_RESOURCESTRING(SJournalCriticalError,
                  "Критическая ошибка в системе журналирования событий программы: \"%s\"!\r\n"
                  "Перезапустите программу для возобновления работы системы журналирования!");
KM_RESOURCESTRING(
    SJournalWriteFailed,
    "Не удалось записать события в журнал: \"%s\"! События сохраняются в памяти, запись будет повторена.");
// The number counts entries that Enqueue pushed out of a full queue. Entries whose write failed
// are not among them, since those are kept and tried again.
KM_RESOURCESTRING(
    SJournalEntriesLost,
    "Журнал событий потерял %zu записей: очередь переполнилась, пока база данных журнала была недоступна");

// OpenEventsTable looks for and creates the table under this name, but InsertEventSQL spells the
// name out again, so both have to change together.
constexpr const char* EventsTable = "Events";
// WriteEntry binds its values in the order of these columns. OR IGNORE makes SQLite skip a row
// that breaks a uniqueness, NOT NULL or CHECK constraint instead of failing the statement; the
// table made by OpenEventsTable declares no such constraint.
constexpr const char* InsertEventSQL =
    "INSERT OR IGNORE INTO [Events] ([DateTime], [Severity], [Source], [User], [Text]) VALUES (?, ?, ?, ?, ?)";

// Unix time in milliseconds, rounded down to a whole second: 1999 gives 1000. Integer division
// rounds toward zero, so a negative time with a remainder needs one second less: -1 gives the
// quotient 0, which becomes -1, and the result is -1000.
int64_t WholeSecondsNow() {
  int64_t ms = NowUnixMs();
  int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  return seconds * 1000;
}

// A resource text filled by its arguments.
template <class... TArgs>
std::string Text(const TResourceString& aResString, TArgs... aArgs) {
  // Without arguments the text is returned as loaded and does not go through the formatter. With
  // arguments, the callers pass strings as c_str() pointers; these have to hold only until the
  // call returns, because the result is a string of its own.
  if constexpr (sizeof...(aArgs) == 0)
    return LoadResString(aResString);
  else
    return LoadResStringFormat(aResString, {aArgs...});
}

// A null user gives an empty name, so a log-in text then reads: User "" logged in.
std::string UserName(const TUser* aUser) { return aUser ? aUser->Name() : std::string(); }

// The system's short date and long time.
std::string DateTimeText(TDateTime aValue) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", aValue); }

// The device texts whose only placeholders are the device's name and tech number.
std::string DeviceText(const TResourceString& aText, const TDevice& aDevice) {
  // The order is name, then tech number. A text with more places does not belong here, as nothing
  // would fill them.
  return Text(aText, aDevice.Name().c_str(), aDevice.TechNumber().c_str());
}
// The same with a third place, the message, which comes last.
std::string DeviceText(const TResourceString& aText, const TDevice& aDevice, const std::string& aMessage) {
  return Text(aText, aDevice.Name().c_str(), aDevice.TechNumber().c_str(), aMessage.c_str());
}
// The placeholders of the device, channel and parameter texts.
std::string ChannelText(const TChannel& aChannel) { return aChannel.FullPath() + aChannel.Name(); }
// Path and short name are joined as they are, so a separator between them has to come from
// FullPath().
std::string ParameterText(const TParameter& aParameter) { return aParameter.FullPath() + aParameter.ShortName(); }

// "%s: %s" of a text and a detail, or the text alone when the detail is empty.
std::string WithDetail(const std::string& aText, const std::string& aDetail) {
  // Both parts are arguments of a fixed format, so a percent sign in a device name or an error
  // message is copied and not taken for a placeholder. "Channel error" with the detail "timeout"
  // gives "Channel error: timeout".
  return aDetail.empty() ? aText : Format("%s: %s", aText.c_str(), aDetail.c_str());
}

// Finds the class registered for the rule's identifier and looks its name up in the table. An
// identifier without a class gives an empty name, which matches no row and so ends at the general
// text. The result refers to one of the resource strings above, not to anything local.
const TResourceString& NotificationQueuedText(const TNotificationRule& aNotification) {
  const TNotificationClass* notificationClass = FindNotificationClass(aNotification.Identifier());
  std::string className = notificationClass ? notificationClass->ClassName : "";
  // A notification class needs a row here to get a text of its own; without one its entries use
  // the general text.
  static const std::pair<const char*, const TResourceString*> texts[] = {
      {"TSoundNotification", &SJournalNotificationQueued2}, {"TEmailNotification", &SJournalNotificationQueued3},
      {"TSMSNotification", &SJournalNotificationQueued4},   {"TTelegramNotification", &SJournalNotificationQueued5},
      {"TViberNotification", &SJournalNotificationQueued6}, {"TCommandLineNotification", &SJournalNotificationQueued7},
  };
  // className is a std::string, so the comparison is by content and not by pointer.
  for (const auto& [name, text] : texts)
    if (className == name) return *text;
  return SJournalNotificationQueued1;
}

}  // namespace

// The program's one owner of the journal. It is empty until a journal is created, which is why
// CopyToSystemLogWhileJournalFails tests it before use.
std::unique_ptr<TJournal> Journal;

// Builds the text and queues nothing, so it can be used when the journal is the very thing that
// failed, even when no TJournal exists.
std::string JournalCriticalErrorText(const std::string& aMessage) {
  return Text(SJournalCriticalError, aMessage.c_str());
}

// The time is taken when the entry is made, not when it is written, so an entry that waits out a
// database outage keeps the time of its event. Source and User stay at their defaults until
// AddEntry fills them.
TJournalEntry::TJournalEntry(TSeverity aSeverity, std::string aText)
    : Timestamp(WholeSecondsNow()), Severity(aSeverity), Text(std::move(aText)) {}

// ---------------------------------------------------------------------------------------------
// Life cycle

TJournal::TJournal() { SetThresholdJournal(this); }

// Ends the writer and closes the file, and the order matters: threshold events are cut off first,
// then the writer is told to stop and is joined, and only then is the connection closed, because
// the writer needs it for its last batch.
TJournal::~TJournal() {
  // Another journal may have registered itself in the meantime; its registration is left alone.
  if (ThresholdJournal() == this) SetThresholdJournal(nullptr);
  {
    // The flag is set under the lock so that the writer cannot test it, find it unset and fall
    // asleep just after the notification has gone by.
    std::lock_guard lock(FShared->Lock);
    FShared->Terminated = true;
  }
  FShared->Changed.notify_all();
  // There is a thread to join only after InitializeJournal. The join lasts as long as the writer's
  // final attempt to write.
  if (FThread.joinable()) FThread.join();
  // The file alone holds every entry, also while the other program keeps the journal open.
  FConnection.CloseCheckpointed();
}

// May be called while the writer runs. HandOver and the closure it queues each read the callback
// under the lock, so an entry goes to the callback in force when the main thread gets to it. An
// empty callback turns the hand-over off.
void TJournal::SetJournalEventCallback(TJournalEventCallback aCallback) {
  std::lock_guard lock(FShared->Lock);
  FShared->Callback = std::move(aCallback);
}

// Returns a copy, since another thread may replace the callback as soon as the lock is released.
TJournal::TJournalEventCallback TJournal::JournalEventCallback() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->Callback;
}

// The journal lives next to the device databases. OpenDatabase and SetDatabaseAside both ask here,
// so the file that is opened and the file named in the notice agree.
std::string TJournal::DatabaseFile() {
  return IncludeTrailingPathDelimiter(DevicesDatabaseDirectory()) + "journal.sqlite3";
}

// The sink gets an entry when it is queued, on the producer's thread and before anything is
// stored; the callback gets it after the write, on the main thread.
void TJournal::SetJournalSink(TJournalEventCallback aSink) {
  std::lock_guard lock(FShared->Lock);
  FShared->Sink = std::move(aSink);
}

// Copies the sink under the lock and calls it after the release. A slow sink therefore does not
// hold up other producers or the writer, and one that calls PendingCount does not wait for a lock
// its own thread holds.
void TJournal::Sink(const TJournalEntry& aEntry) {
  TJournalEventCallback sink;
  {
    std::lock_guard lock(FShared->Lock);
    sink = FShared->Sink;
  }
  if (sink) sink(aEntry);
}

// Opens the database on the caller's thread, so that the caller learns of a failure at once, and
// then starts the writer. After a failure the writer is started all the same and the exception
// passed on: entries are kept, and the opening is tried again with every attempt to write. A
// further call while the writer exists does nothing.
void TJournal::InitializeJournal() {
  if (FThread.joinable()) return;
  try {
    if (std::optional<TJournalEntry> notice = OpenDatabase()) {
      // The notice bypasses Enqueue and goes to the front of the queue, because entries queued
      // before this call have to follow it in the new database. So the sink has to be told here.
      Sink(*notice);
      std::lock_guard lock(FShared->Lock);
      FShared->Queue.push_front(std::move(*notice));
    }
  } catch (...) {
    // Both flags are set before the thread starts: its first pass then knows that it has to open
    // the database, and WriteFails() stays true until a write has succeeded.
    FOpenByWriter = true;
    FWriteFails = true;
    FThread = std::thread([this] { Execute(); });
    throw;
  }
  FThread = std::thread([this] { Execute(); });
}

namespace {

// Opens the journal's file and makes its table when missing.
void OpenEventsTable(TSQLiteConnection& aConnection, const std::string& aFile) {
  // When InitializeJournal could open the file but not make the table, the connection is still
  // open; the writer's next try goes on from there with the table.
  if (!aConnection.Connected()) aConnection.Open(aFile);
  if (!aConnection.SchemaObjectExists("table", EventsTable)) {
    // Table and index together: a table left without its index would never get it later.
    TSQLiteTransaction transaction(aConnection);
    // The other program may have made them since the question, when both found the file new.
    if (aConnection.SchemaObjectExists("table", EventsTable)) return;
    // DateTime holds Unix milliseconds, Severity the ordinal of the severity, Source and User the
    // text form of a GUID. SQLite takes a declared type as a preference and not as a check, so the
    // GUID columns accept that text.
    aConnection.ExecSQL(Format("CREATE TABLE [%s] (%s)", EventsTable,
                               Format("[%s] INT64, [%s] INTEGER, [%s] GUID, [%s] GUID, [%s] TEXT", "DateTime",
                                      "Severity", "Source", "User", "Text")
                                   .c_str()));
    // With the index SQLite can select and sort by time without reading the whole table.
    aConnection.ExecSQL(
        Format("CREATE INDEX IF NOT EXISTS [%s] ON [%s] ([%s] ASC)", "idDateTime", EventsTable, "DateTime"));
    // Table and index are kept only from here on. The early return above leaves without a commit,
    // as it has changed nothing.
    transaction.Commit();
  }
}

}  // namespace

// Returns a notice only when a damaged file had to be replaced, and the caller has to place it
// ahead of its waiting entries. Errors that DamagedDatabase does not recognise pass through, and
// the file stays where it is.
std::optional<TJournalEntry> TJournal::OpenDatabase() {
  try {
    OpenEventsTable(FConnection, DatabaseFile());
  } catch (const ESQLiteError& e) {
    if (!DamagedDatabase(e)) throw;
    return SetDatabaseAside(e.what());
  }
  return std::nullopt;
}

// The file is set aside with its logs, as a device's damaged database is, and a new journal made
// in its place, which the entry returned is to open with: the run's entries are kept after it.
std::optional<TJournalEntry> TJournal::SetDatabaseAside(const std::string& aReason) {
  const std::string file = DatabaseFile();
  std::string aside;
  try {
    aside = SetDatabaseFileAside(FConnection, NowUnixMs());
    // OpenEventsTable opens a file only when the connection is closed, so this step relies on the
    // one before it to have closed the damaged file.
    OpenEventsTable(FConnection, file);
  } catch (...) {
    // The next write tries again from the opening on.
    FConnection.Close();
    FOpenByWriter = true;
    throw;
  }
  // An empty name says that no file was set aside, so there is nothing to report and the entries
  // simply go into the journal now open.
  if (aside.empty()) return std::nullopt;
  return TJournalEntry(TSeverity::Error, Text(SJournalDatabaseSetAside, aReason.c_str(), file.c_str(), aside.c_str()));
}

// The backup is built on the journal's own connection, through which the writer also inserts. The
// caller owns the result and should not keep it longer than the journal.
std::unique_ptr<TSQLiteBackup> TJournal::CreateFDSQLiteBackup() { return std::make_unique<TSQLiteBackup>(FConnection); }

// Raises the first delay to at least 1 ms and the longest to at least the first: (0, 0) becomes 1
// and 1, (500, 200) becomes 500 and 500. A first delay of 0 would still be 0 after doubling, and
// Execute would retry without a pause.
void TJournal::SetRetryDelays(std::chrono::milliseconds aFirst, std::chrono::milliseconds aLongest) {
  std::lock_guard lock(FShared->Lock);
  FFirstRetryDelay = std::max(aFirst, std::chrono::milliseconds(1));
  FLongestRetryDelay = std::max(aLongest, FFirstRetryDelay);
}

// The limit is at least 1, because Enqueue removes entries while the size has reached the limit:
// with 0 that would hold for an empty queue too. A lowered limit acts with the next entry: with 10
// waiting and a new limit of 3, eight go, one comes, and 3 remain.
void TJournal::SetQueueLimit(size_t aLimit) {
  std::lock_guard lock(FShared->Lock);
  FQueueLimit = std::max<size_t>(aLimit, 1);
}

// Adds up the queue, the batch in the writer's hands and one more for the loss notice that dropped
// entries still have to bring: 3 queued, 200 in flight and 7 dropped give 204.
size_t TJournal::PendingCount() const {
  std::lock_guard lock(FShared->Lock);
  return FShared->Queue.size() + FShared->InFlight + (FShared->Dropped > 0 ? 1 : 0);
}

// True once nothing is queued, in flight or left to report as lost; false when the time runs out
// first. It waits for the writer's work on the database and not for the callback, and entries
// added meanwhile prolong the wait.
bool TJournal::WaitUntilWritten(std::chrono::milliseconds aTimeout) {
  std::unique_lock lock(FShared->Lock);
  return FShared->Changed.wait_for(
      lock, aTimeout, [this] { return FShared->Queue.empty() && FShared->InFlight == 0 && FShared->Dropped == 0; });
}

// ---------------------------------------------------------------------------------------------
// Producers

void TJournal::Enqueue(TJournalEntry aEntry) {
  // Comes before the move into the queue, which takes the entry's content away. The sink has thus
  // also seen entries that are pushed out of the queue later.
  Sink(aEntry);
  {
    std::lock_guard lock(FShared->Lock);
    auto& s = *FShared;
    // While the database cannot be written the queue must not eat the process: the oldest
    // waiting entries give way (the batch being retried stays), and their number is journalled
    // when writing works again.
    while (s.Queue.size() >= FQueueLimit) {
      // With a limit of 3 and a, b, c waiting, adding d leaves b, c, d and raises Dropped by 1.
      s.Queue.pop_front();
      ++s.Dropped;
    }
    s.Queue.push_back(std::move(aEntry));
  }
  // The writer, HandOver and WaitUntilWritten wait on the same condition variable for different
  // things. Waking just one of them could reach a thread that has no use for the news.
  FShared->Changed.notify_all();
}

// The other two overloads end here. With a null user the entry keeps the default User.
void TJournal::AddEntry(const TGUID& aSource, const std::string& aText, const TUser* aUser, TSeverity aSeverity) {
  TJournalEntry entry(aSeverity, aText);
  entry.Source = aSource;
  if (aUser) entry.User = aUser->GUID();
  Enqueue(std::move(entry));
}

// For events that belong to no object: the source is the empty GUID. Note that severity comes
// before the user here, the reverse of the two overloads with a source.
void TJournal::AddEntry(const std::string& aText, TSeverity aSeverity, const TUser* aUser) {
  AddEntry(TGUID::Empty(), aText, aUser, aSeverity);
}

// Only the GUID is taken from the object, and the text is already finished, so the entry does not
// depend on the object after the call.
void TJournal::AddEntry(const IGUIDAble& aGUIDAble, const std::string& aText, const TUser* aUser, TSeverity aSeverity) {
  AddEntry(aGUIDAble.GetGUID(), aText, aUser, aSeverity);
}

// ---------------------------------------------------------------------------------------------
// Writer

void TJournal::WriteEntry(const TJournalEntry& aEntry) {
  // The severity is stored as its ordinal, so the order of the enumeration is part of the file
  // format: a new value in the middle would change the meaning of rows already written.
  FConnection.ExecSQL(InsertEventSQL, {aEntry.Timestamp, static_cast<int>(aEntry.Severity), aEntry.Source.ToString(),
                                       aEntry.User.ToString(), aEntry.Text});
}

// Writes the batch in chunks and takes a chunk off the front only when it is done, so after an
// exception aEntries still holds the failed chunk and all that follows, and the caller can simply
// call again. 1200 entries go in as 500, 500 and 200; if the last chunk fails, its 200 remain.
void TJournal::WriteEntries(std::deque<TJournalEntry>& aEntries, std::vector<TJournalEntry>* aWritten) {
  // A lone insert commits whole 32 KiB pages to the log; a burst goes in as one transaction
  // per chunk, short enough for the journal window's queries on the same connection.
  constexpr size_t ChunkSize = 500;
  while (!aEntries.empty()) {
    size_t count = std::min(ChunkSize, aEntries.size());
    // Asked before each chunk, since the file may be replaced between two chunks of a long batch.
    if (FConnection.FileReplaced()) {
      // The other program set the journal aside and made a new one: the entries go into that,
      // where every reader looks, not after it into the file set aside.
      FConnection.Close();
      FOpenByWriter = true;
    }
    if (FOpenByWriter) {
      // Closed again when the table cannot be made, so that the next try starts afresh.
      std::optional<TJournalEntry> notice;
      try {
        notice = OpenDatabase();
      } catch (...) {
        FConnection.Close();
        throw;
      }
      FOpenByWriter = false;
      // The chunk grows by the notice instead of giving up an entry for it: 500 becomes 501, and
      // the notice is committed together with the entries behind it.
      if (notice) count += PutFirst(aEntries, std::move(*notice));
    }
    if (FConnection.Connected()) {
      try {
        WriteChunk(aEntries, count);
      } catch (const ESQLiteError& e) {
        // A file that opened but whose pages contradict each other fails every write: it goes
        // aside as one that does not open, and the chunk goes into the new journal.
        if (!DamagedDatabase(e)) throw;
        // The chunk's transaction object is gone once the exception has left WriteChunk, and the
        // chunk is still at the front of aEntries, so it can be written again in full, with the
        // notice before it. If this second attempt fails, the exception goes on to Execute, which
        // waits and retries.
        if (std::optional<TJournalEntry> notice = SetDatabaseAside(e.what())) count += PutFirst(aEntries, *notice);
        WriteChunk(aEntries, count);
      }
    }
    for (size_t i = 0; i < count; ++i) {
      // What is collected here Execute later hands to the callback. At shut-down aWritten is null,
      // because nothing is handed over any more.
      if (aWritten) aWritten->push_back(std::move(aEntries.front()));
      aEntries.pop_front();
    }
    std::lock_guard lock(FShared->Lock);
    // Lets PendingCount go down chunk by chunk: after the first 500 of 1200 entries, 700 are in
    // flight.
    FShared->InFlight = aEntries.size();
  }
}

// An exception from one row leaves before the commit, so a chunk is stored as a whole or not at
// all, and a retry does not produce duplicates. The entries are only read here; removing them is
// left to WriteEntries.
void TJournal::WriteChunk(const std::deque<TJournalEntry>& aEntries, size_t aCount) {
  TSQLiteTransaction transaction(FConnection);
  for (size_t i = 0; i < aCount; ++i) WriteEntry(aEntries[i]);
  transaction.Commit();
}

// Puts a notice at the head of the batch and returns 1, the amount by which the caller's chunk
// grows. The sink is told here because the notice does not pass through Enqueue, and InFlight is
// set anew because the batch is longer now. If the write fails, the notice stays in the batch and
// is retried with it.
size_t TJournal::PutFirst(std::deque<TJournalEntry>& aEntries, TJournalEntry aNotice) {
  Sink(aNotice);
  aEntries.push_front(std::move(aNotice));
  std::lock_guard lock(FShared->Lock);
  FShared->InFlight = aEntries.size();
  return 1;
}

// Passes one entry to the callback on the main thread and waits until that has happened. A single
// HandedOver flag is enough, because only the writer thread comes here, with one entry at a time.
void TJournal::HandOver(const TJournalEntry& aEntry) {
  // The queued closure may run after the journal is destroyed. It therefore captures this pointer,
  // which keeps the shared state alive, and not the journal itself.
  std::shared_ptr<TShared> shared = FShared;
  {
    std::lock_guard lock(shared->Lock);
    // Without a callback there is no trip to the main thread and no wait.
    if (!shared->Callback || shared->Terminated) return;
    // Has to be cleared before the closure is queued. Afterwards it could wipe out the answer of a
    // main thread that was quicker, and the writer would go on waiting for it.
    shared->HandedOver = false;
  }
  // The entry is captured as a copy, because termination can end the wait below while the closure
  // is still to run, and the caller's entry may be gone by then.
  MainThreadDispatcher()->Queue([shared, aEntry] {
    TJournalEventCallback callback;
    {
      std::lock_guard lock(shared->Lock);
      // After termination nothing more is handed over; the journal may already be gone.
      if (!shared->Terminated) callback = shared->Callback;
    }
    // Reports back from its destructor, so the writer is released also when the callback throws or
    // when there is no callback left to call.
    struct TDone {
      TShared& Shared;
      ~TDone() {
        {
          std::lock_guard lock(Shared.Lock);
          Shared.HandedOver = true;
        }
        Shared.Changed.notify_all();
      }
    } done{*shared};
    // Runs outside the lock, so the callback can itself add entries or ask for PendingCount.
    if (callback) callback(aEntry);
  });
  // Waits for the main thread as a synchronous hand-over would, but lets termination through:
  // the main thread may be the one waiting for this writer to end.
  std::unique_lock lock(shared->Lock);
  shared->Changed.wait(lock, [&] { return shared->HandedOver || shared->Terminated; });
}

// Body of the writer thread. A pass moves the queue into batch, writes it and hands the written
// entries over; after a failure it keeps batch, waits and goes round again. Only termination ends
// the loop, and then one last attempt is made with whatever is left.
void TJournal::Execute() {
  // Linux allows a thread name 15 characters, and the call fails for a longer one; this name has
  // 13.
  pthread_setname_np(pthread_self(), "JournalThread");
  // A plain reference will do, since the destructor joins this thread before FShared goes away.
  TShared& s = *FShared;
  std::deque<TJournalEntry> batch;  // taken from the queue, not yet written
  // Entries stored but not yet handed over. The list survives a failure: if the third chunk of a
  // batch fails, the entries of the first two wait here until the rest is written as well.
  std::vector<TJournalEntry> written;
  std::chrono::milliseconds delay{0};
  // The writer's own record of the outage, while FWriteFails informs other threads. It starts as
  // false even when InitializeJournal has failed, so the first failure here still brings the
  // notice.
  bool failing = false;
  for (;;) {
    {
      std::unique_lock lock(s.Lock);
      // A batch left from a failure, or one that holds the loss notice, is work enough, so the
      // wait is skipped.
      if (batch.empty()) s.Changed.wait(lock, [&] { return s.Terminated || !s.Queue.empty(); });
      // Termination goes before a filled queue: the part after the loop writes what is waiting.
      if (s.Terminated) break;
      // A retry writes what failed before; the queue stays where the bound can act on it.
      if (!failing) {
        std::move(s.Queue.begin(), s.Queue.end(), std::back_inserter(batch));
        s.Queue.clear();
      }
      // Set under the same lock that empties the queue; otherwise PendingCount and
      // WaitUntilWritten could look in between and find the entries in neither place.
      s.InFlight = batch.size();
    }
    try {
      WriteEntries(batch, &written);
    } catch (const std::exception& e) {
      // Nothing about this goes into the journal itself: the failure is shown once per outage.
      if (!failing) {
        failing = true;
        // Set before the notice goes out, so that a sink asking WriteFails(), as
        // CopyToSystemLogWhileJournalFails does, already gets true for the notice itself.
        FWriteFails = true;
        delay = FFirstRetryDelay;
        TJournalEntry notice(TSeverity::Error, Text(SJournalWriteFailed, e.what()));
        // The notice goes straight to the sink and the callback. HandOver holds the writer until
        // the main thread has dealt with it, so the first delay starts only after that.
        Sink(notice);
        HandOver(notice);
      } else {
        // With a first delay of 1 second and a longest of 5, the waits are 1, 2, 4, 5, 5 seconds
        // and so on.
        delay = std::min(delay * 2, FLongestRetryDelay);
      }
      std::unique_lock lock(s.Lock);
      // Only termination cuts the delay short. New entries notify too, but the predicate sends the
      // writer back to sleep, and they collect in the queue.
      s.Changed.wait_for(lock, delay, [&] { return s.Terminated; });
      continue;
    }
    // The whole batch is stored, so a later failure counts as a new outage, with a new notice and
    // the first delay again.
    failing = false;
    FWriteFails = false;
    {
      // Writing works: the loss is told now, after everything that was kept.
      std::lock_guard lock(s.Lock);
      if (s.Dropped > 0) {
        // The waiting entries go into batch ahead of the loss notice. The next pass finds batch
        // filled, does not wait and writes it. Dropped can be cleared already, because from now on
        // the notice is kept and retried like any other entry.
        std::move(s.Queue.begin(), s.Queue.end(), std::back_inserter(batch));
        s.Queue.clear();
        batch.emplace_back(TSeverity::Warning, Text(SJournalEntriesLost, s.Dropped));
        s.Dropped = 0;
        s.InFlight = batch.size();
      }
    }
    // Wakes WaitUntilWritten. This comes before the hand-over, which can take as long as the main
    // thread is busy.
    s.Changed.notify_all();
    // Handed over in the order of writing, each entry waiting for the one before it. After
    // termination the remaining calls return at once.
    for (const auto& entry : written) HandOver(entry);
    written.clear();
  }

  // Termination: everything still queued is written, nothing more is handed over.
  {
    std::lock_guard lock(s.Lock);
    // What batch still holds from a failed write is older than the queue, so the queue is added
    // behind it.
    std::move(s.Queue.begin(), s.Queue.end(), std::back_inserter(batch));
    s.Queue.clear();
    // A loss not reported so far is told at the very end, as in the loop, and the notice counts as
    // in flight with the rest.
    if (s.Dropped > 0) batch.emplace_back(TSeverity::Warning, Text(SJournalEntriesLost, s.Dropped));
    s.Dropped = 0;
    s.InFlight = batch.size();
  }
  try {
    // A single attempt without delays, so a database that stays unwritable does not keep the
    // destructor waiting for retries.
    WriteEntries(batch, nullptr);
  } catch (const std::exception& e) {
    // Chunks committed before the failure have already left batch, so its size is the number of
    // entries lost. The message goes to stderr, since the journal cannot take it.
    std::fprintf(stderr, "journal: %zu entries could not be written at shut-down: %s\n", batch.size(), e.what());
    std::lock_guard lock(s.Lock);
    // Nobody will write these entries any more; with the count left standing, WaitUntilWritten
    // would run to its timeout.
    s.InFlight = 0;
  }
  s.Changed.notify_all();
}

// Lets an entry through to the system log only while the journal cannot be written, so in normal
// running the events are not recorded twice. Info entries are left out, and without a journal
// nothing is copied.
void CopyToSystemLogWhileJournalFails(const TJournalEntry& aEntry, const TSystemLogIdentity& aIdentity) {
  if (aEntry.Severity == TJournalEntry::TSeverity::Info || !Journal || !Journal->WriteFails()) return;
  // Info was turned away above, so whatever is not an Error here goes out as a Warning.
  WriteSystemLog(aIdentity,
                 aEntry.Severity == TJournalEntry::TSeverity::Error ? TSystemLogLevel::Error : TSystemLogLevel::Warning,
                 aEntry.Text);
}

// ---------------------------------------------------------------------------------------------
// The event vocabulary

void TJournal::DeviceEntry(const TResourceString& aText, const TDevice& aDevice, const TUser* aUser,
                           TSeverity aSeverity) {
  // The device is in the entry twice: readable in the text and as a GUID in the source.
  AddEntry(aDevice, DeviceText(aText, aDevice), aUser, aSeverity);
}
// For the texts with a third place, the message. Entries made here carry no user.
void TJournal::DeviceMessageEntry(const TResourceString& aText, const TDevice& aDevice, const std::string& aMessage,
                                  TSeverity aSeverity) {
  AddEntry(aDevice, DeviceText(aText, aDevice, aMessage), nullptr, aSeverity);
}
void TJournal::ChannelEntry(const TResourceString& aText, const TChannel& aChannel, const TUser* aUser,
                            TSeverity aSeverity) {
  // Path and name go in as one string, so the channel texts need a single placeholder;
  // ParameterEntry does the same for parameters.
  AddEntry(aChannel, Text(aText, ChannelText(aChannel).c_str()), aUser, aSeverity);
}
void TJournal::ParameterEntry(const TResourceString& aText, const TParameter& aParameter, const TUser* aUser,
                              TSeverity aSeverity) {
  AddEntry(aParameter, Text(aText, ParameterText(aParameter).c_str()), aUser, aSeverity);
}
void TJournal::FrameEntry(const TResourceString& aText, const IAttachableFrame& aAttachableFrame, const TUser* aUser,
                          TSeverity aSeverity) {
  // The caption is read now and stored as text, so entries already made keep the old caption when
  // a frame is renamed.
  AddEntry(aAttachableFrame, Text(aText, aAttachableFrame.Caption().c_str()), aUser, aSeverity);
}

void TJournal::JournalApplicationStarted(const TUser* aUser) {
  AddEntry(Text(SJournalApplicationStarted), TSeverity::Info, aUser);
}
// An entry queued just before the journal is destroyed still gets its turn, in the last batch of
// Execute.
void TJournal::JournalApplicationStopped(const TUser* aUser) {
  AddEntry(Text(SJournalApplicationStopped), TSeverity::Info, aUser);
}
void TJournal::JournalServiceStarted() { AddEntry(Text(SJournalServiceStarted), TSeverity::Info, nullptr); }
void TJournal::JournalServiceStopped() { AddEntry(Text(SJournalServiceStopped), TSeverity::Info, nullptr); }
// The user is recorded twice: by name in the text, which stays readable if the account is renamed
// or removed, and by GUID in the User column.
void TJournal::JournalUserLoggedIn(const TUser* aUser) {
  AddEntry(Text(SJournalUserLoggedIn, UserName(aUser).c_str()), TSeverity::Info, aUser);
}
void TJournal::JournalUserListChanged(const TUser* aUser) {
  AddEntry(Text(SJournalUserListChanged), TSeverity::Info, aUser);
}
// The methods ending in Exception follow one pattern: severity Error, no user, and the message
// quoted inside the text.
void TJournal::JournalUserListSaveException(const std::string& aMessage) {
  AddEntry(Text(SJournalUserListSaveException, aMessage.c_str()), TSeverity::Error, nullptr);
}

// The text is held by pointer because the switch has to change the choice, which a reference does
// not allow. Kinds without a case keep the general text set at the start.
void TJournal::JournalAttachableFrameAdded(const IAttachableFrame& aAttachableFrame, const TUser* aUser) {
  const TResourceString* text = &SJournalAttachableFrameAdded1;
  switch (aAttachableFrame.FrameKind()) {
    case TAttachableFrameKind::DevicesTree: text = &SJournalAttachableFrameAdded2; break;
    case TAttachableFrameKind::GridStatistic: text = &SJournalAttachableFrameAdded3; break;
    case TAttachableFrameKind::ChartStatistic: text = &SJournalAttachableFrameAdded4; break;
    case TAttachableFrameKind::SummaryStatistic: text = &SJournalAttachableFrameAdded5; break;
    default: break;
  }
  AddEntry(aAttachableFrame, Text(*text, aAttachableFrame.Caption().c_str()), aUser, TSeverity::Info);
}
void TJournal::JournalAttachableFrameDeleted(const IAttachableFrame& aAttachableFrame, const TUser* aUser) {
  FrameEntry(SJournalAttachableFrameDeleted, aAttachableFrame, aUser, TSeverity::Info);
}
// The comment is optional: with "columns" the text reads: Form "Hall" settings changed (columns).
// Without one the brackets are left out as well.
void TJournal::JournalAttachableFrameSettingsChanged(const IAttachableFrame& aAttachableFrame,
                                                     const std::string& aComment, const TUser* aUser) {
  std::string text = Text(SJournalAttachableFrameSettingsChanged, aAttachableFrame.Caption().c_str());
  if (!aComment.empty()) text = Format("%s (%s)", text.c_str(), aComment.c_str());
  AddEntry(aAttachableFrame, text, aUser, TSeverity::Info);
}
void TJournal::JournalAttachableFrameError(const IAttachableFrame& aAttachableFrame, const std::string& aComment) {
  AddEntry(aAttachableFrame, Text(SJournalAttachableFrameError, aAttachableFrame.Caption().c_str(), aComment.c_str()),
           nullptr, TSeverity::Error);
}

// The settings events record what kind of settings was changed and by whom, but neither the old
// nor the new values.
void TJournal::JournalSMTPSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalSMTPSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalGSMSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalGSMSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalTelegramSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalTelegramSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalViberSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalViberSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalMQTTSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalMQTTSettingsChanged), TSeverity::Info, aUser);
}
// The port is written as the caller gives it; nothing is asked of the server here.
void TJournal::JournalWebServerStarted(int aPort, const TUser* aUser) {
  AddEntry(Text(SJournalWebServerStarted, aPort), TSeverity::Info, aUser);
}
void TJournal::JournalWebServerStopped(const TUser* aUser) {
  AddEntry(Text(SJournalWebServerStopped), TSeverity::Info, aUser);
}
void TJournal::JournalWebServerSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalWebServerSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalWebServerException(const std::string& aMessage) {
  AddEntry(Text(SJournalWebServerException, aMessage.c_str()), TSeverity::Error, nullptr);
}
void TJournal::JournalWebServerUserLoggedIn(const TUser* aUser) {
  AddEntry(Text(SJournalWebServerUserLoggedIn, UserName(aUser).c_str()), TSeverity::Info, aUser);
}
void TJournal::JournalWebServerUserLoggedOut(const TUser* aUser) {
  AddEntry(Text(SJournalWebServerUserLoggedOut, UserName(aUser).c_str()), TSeverity::Info, aUser);
}
// The name arrives as a plain string, not as a TUser, so the entry has no user and the attempted
// name appears only in the text. It is the one web server event with severity Warning.
void TJournal::JournalWebServerLoginFailed(const std::string& aName, const std::string& aAddress) {
  AddEntry(Text(SJournalWebServerLoginFailed, aName.c_str(), aAddress.c_str()), TSeverity::Warning, nullptr);
}
void TJournal::JournalTCPServerStarted(int aPort, const TUser* aUser) {
  AddEntry(Text(SJournalTCPServerStarted, aPort), TSeverity::Info, aUser);
}
void TJournal::JournalTCPServerStopped(const TUser* aUser) {
  AddEntry(Text(SJournalTCPServerStopped), TSeverity::Info, aUser);
}
void TJournal::JournalTCPServerSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalTCPServerSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalTCPServerException(const std::string& aMessage) {
  AddEntry(Text(SJournalTCPServerException, aMessage.c_str()), TSeverity::Error, nullptr);
}
// The UDP server's start and stop take no user, while those of the web and TCP servers do.
void TJournal::JournalKavexPassiveJSONUDPServerStarted(int aPort) {
  AddEntry(Text(SJournalKavexPassiveJSONUDPServerStarted, aPort), TSeverity::Info, nullptr);
}
void TJournal::JournalKavexPassiveJSONUDPServerStopped() {
  AddEntry(Text(SJournalKavexPassiveJSONUDPServerStopped), TSeverity::Info, nullptr);
}
void TJournal::JournalKavexPassiveJSONUDPServerException(const std::string& aMessage) {
  AddEntry(Text(SJournalKavexPassiveJSONUDPServerException, aMessage.c_str()), TSeverity::Error, nullptr);
}
void TJournal::JournalOPCServerStarted() { AddEntry(Text(SJournalOPCServerStarted), TSeverity::Info, nullptr); }
void TJournal::JournalOPCServerStopped() { AddEntry(Text(SJournalOPCServerStopped), TSeverity::Info, nullptr); }
void TJournal::JournalOPCServerSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalOPCServerSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalOPCServerUserLoggedIn(const TUser* aUser) {
  AddEntry(Text(SJournalOPCServerUserLoggedIn, UserName(aUser).c_str()), TSeverity::Info, aUser);
}
// A log-out may come without a known user. It then gets a text without a name, where the log-in
// method would leave empty quotes.
void TJournal::JournalOPCServerUserLoggedOut(const TUser* aUser) {
  if (aUser)
    AddEntry(Text(SJournalOPCServerUserLoggedOut1, UserName(aUser).c_str()), TSeverity::Info, aUser);
  else
    AddEntry(Text(SJournalOPCServerUserLoggedOut2), TSeverity::Info, nullptr);
}
// The text has just one place, for the reason, and does not name the device. The device is known
// only from the source of the entry, so the source must not be left out here.
void TJournal::JournalOPCServerShutdown(const TDevice& aDevice, const std::string& aReason) {
  AddEntry(aDevice, Text(SJournalOPCServerShutdown, aReason.c_str()), nullptr, TSeverity::Error);
}
void TJournal::JournalAutobackupSettingsChanged(const TUser* aUser) {
  AddEntry(Text(SJournalAutobackupSettingsChanged), TSeverity::Info, aUser);
}
void TJournal::JournalMQTTClientException(const std::string& aMessage) {
  AddEntry(Text(SJournalMQTTClientException, aMessage.c_str()), TSeverity::Error, nullptr);
}

// The frame the report is made for is the source of all report entries, so start, success and
// failure of one frame can be found together by its GUID.
void TJournal::JournalAutoreportStart(const IAttachableFrame& aAutoreportFrame) {
  FrameEntry(SJournalAutoreportStart, aAutoreportFrame, nullptr, TSeverity::Info);
}
void TJournal::JournalAutoreportSuccess(const IAttachableFrame& aAutoreportFrame) {
  FrameEntry(SJournalAutoreportSuccess, aAutoreportFrame, nullptr, TSeverity::Info);
}
void TJournal::JournalAutoreportException(const IAttachableFrame& aAutoreportFrame, const std::string& aMessage) {
  AddEntry(aAutoreportFrame, Text(SJournalAutoreportException, aAutoreportFrame.Caption().c_str(), aMessage.c_str()),
           nullptr, TSeverity::Error);
}
// A recipient list that is missing or empty is a Warning, whereas a report that could not be made
// is an Error.
void TJournal::JournalAutoreportRecipientsListNotFound(const IAttachableFrame& aAutoreportFrame) {
  FrameEntry(SJournalAutoreportRecipientsListNotFound, aAutoreportFrame, nullptr, TSeverity::Warning);
}
void TJournal::JournalAutoreportEmptyRecipientsList(const IAttachableFrame& aAutoreportFrame) {
  FrameEntry(SJournalAutoreportEmptyRecipientsList, aAutoreportFrame, nullptr, TSeverity::Warning);
}
void TJournal::JournalBackupStart(const TUser* aUser) { AddEntry(Text(SJournalBackupStart), TSeverity::Info, aUser); }
// Start and abort of a backup record the user; success and failure do not.
void TJournal::JournalBackupSuccess(const std::string& aBackupFile) {
  AddEntry(Text(SJournalBackupSuccess, aBackupFile.c_str()), TSeverity::Info, nullptr);
}
void TJournal::JournalBackupAbort(const TUser* aUser) { AddEntry(Text(SJournalBackupAbort), TSeverity::Info, aUser); }
void TJournal::JournalBackupException(const std::string& aMessage) {
  AddEntry(Text(SJournalBackupException, aMessage.c_str()), TSeverity::Error, nullptr);
}
// The time is that of the restored backup and is used as a TDateTime, not as Unix milliseconds
// like the timestamps of entries and synchronized periods.
void TJournal::JournalRestoreSuccess(const TUser* aUser, double aBackupDateTime) {
  AddEntry(Text(SJournalRestoreSuccess, DateTimeText(aBackupDateTime).c_str()), TSeverity::Info, aUser);
}
void TJournal::JournalSchedulerException(const std::string& aMessage) {
  AddEntry(Text(SJournalSchedulerException, aMessage.c_str()), TSeverity::Error, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TJournal::JournalNotificationQueued(const TDevice& aDevice, const TNotificationRule& aNotification) {
  AddEntry(aDevice,
           Text(NotificationQueuedText(aNotification), aNotification.Description().c_str(), aDevice.Name().c_str(),
                aDevice.TechNumber().c_str()),
           nullptr, TSeverity::Info);
}
// Gathers the four values that an exception entry is made of, so the second overload of
// JournalNotificationException can work from them without being given the device and the rule.
TJournalNotificationSource::TJournalNotificationSource(const TDevice& aDevice, const TNotificationRule& aNotification)
    : Device(aDevice.GUID()),
      DeviceName(aDevice.Name()),
      TechNumber(aDevice.TechNumber()),
      Description(aNotification.Description()) {}

void TJournal::JournalNotificationException(const TDevice& aDevice, const TNotificationRule& aNotification,
                                            const std::string& aMessage) {
  // Goes through the other overload, so both ways of reporting give the same text.
  JournalNotificationException(TJournalNotificationSource(aDevice, aNotification), aMessage);
}
void TJournal::JournalNotificationException(const TJournalNotificationSource& aSource, const std::string& aMessage) {
  // The source is already a GUID here, so this is the AddEntry overload that needs no object.
  AddEntry(aSource.Device,
           Text(SJournalNotificationException, aSource.Description.c_str(), aSource.DeviceName.c_str(),
                aSource.TechNumber.c_str(), aMessage.c_str()),
           nullptr, TSeverity::Error);
}
// The entry belongs to the device. The rule is not its source and can be recognised only by the
// description in the text.
void TJournal::JournalNotificationRecipientsListNotFound(const TDevice& aDevice,
                                                         const TNotificationRule& aNotification) {
  AddEntry(aDevice,
           Text(SJournalNotificationRecipientsListNotFound, aNotification.Description().c_str(), aDevice.Name().c_str(),
                aDevice.TechNumber().c_str()),
           nullptr, TSeverity::Warning);
}
void TJournal::JournalNotificationEmptyRecipientsList(const TDevice& aDevice, const TNotificationRule& aNotification) {
  AddEntry(aDevice,
           Text(SJournalNotificationEmptyRecipientsList, aNotification.Description().c_str(), aDevice.Name().c_str(),
                aDevice.TechNumber().c_str()),
           nullptr, TSeverity::Warning);
}

// ---------------------------------------------------------------------------------------------
// Devices

void TJournal::JournalDevicePollStarted(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDevicePollStarted, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDevicePollStopped(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDevicePollStopped, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceAdded(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceAdded, aDevice, aUser, TSeverity::Info);
}
// Has to be called while the device still exists, as name, tech number and GUID are read from it
// here. After the call the entry no longer needs it.
void TJournal::JournalDeviceDeleted(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceDeleted, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceCommonSettingsChanged(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceCommonSettingsChanged, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceExchangeSettingsChanged(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceExchangeSettingsChanged, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceNotificationsSettingsChanged(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceNotificationsSettingsChanged, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceDataExportSettingsChanged(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceDataExportSettingsChanged, aDevice, aUser, TSeverity::Info);
}
// Reads the new state from the device, so the call belongs after the switch; made before it, the
// entry would say the opposite.
void TJournal::JournalDeviceActivityChanged(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(aDevice.Active() ? SJournalDeviceActivityChanged1 : SJournalDeviceActivityChanged2, aDevice, aUser,
              TSeverity::Info);
}
// The old caption comes first, the new one second. Both are strings, so the compiler does not
// notice when they are swapped.
void TJournal::JournalDeviceMoved(const TDevice& aDevice, const std::string& aOldDevicesTreeFrameCaption,
                                  const std::string& aNewDevicesTreeFrameCaption, const TUser* aUser) {
  AddEntry(aDevice,
           Text(SJournalDeviceMoved, aDevice.Name().c_str(), aDevice.TechNumber().c_str(),
                aOldDevicesTreeFrameCaption.c_str(), aNewDevicesTreeFrameCaption.c_str()),
           aUser, TSeverity::Info);
}
// aText may be empty; WithDetail then leaves out the colon too.
void TJournal::JournalDeviceConfigurationChanged(const TDevice& aDevice, const std::string& aText, const TUser* aUser) {
  AddEntry(aDevice, WithDetail(DeviceText(SJournalDeviceConfigurationChanged, aDevice), aText), aUser, TSeverity::Info);
}
// The texts tell what the names do not: Read is for the SD card, Downloaded for automatic
// statistics from the internal memory, and StoreDownloaded for manual statistics from there.
void TJournal::JournalDeviceStatisticRead(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceStatisticRead, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceStatisticDownloaded(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceStatisticDownloaded, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalDeviceStoreDownloaded(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalDeviceStoreDownloaded, aDevice, aUser, TSeverity::Info);
}
void TJournal::JournalRemoteDeviceStructureSynchronized(const TDevice& aDevice, const TUser* aUser) {
  DeviceEntry(SJournalRemoteDeviceStructureSynchronized, aDevice, aUser, TSeverity::Info);
}
// Puts both numbers into the text, for example 2100 columns needed and 2000 allowed, so the entry
// shows how far the structure is over the limit. The comparison itself is up to the caller.
void TJournal::JournalRemoteDeviceStructureRefused(const TDevice& aDevice, int aColumns, int aMaximalColumns) {
  AddEntry(aDevice,
           Text(SJournalRemoteDeviceStructureRefused, aDevice.Name().c_str(), aDevice.TechNumber().c_str(), aColumns,
                aMaximalColumns),
           nullptr, TSeverity::Error);
}
void TJournal::JournalRemoteDeviceStatisticSynchronized(const TDevice& aDevice, int64_t aStartTimestamp,
                                                        int64_t aEndTimestamp, const TUser* aUser) {
  // The bounds come as Unix milliseconds and are shown in local time. They are brought to whole
  // seconds first, since the text shows no fraction.
  auto local = [](int64_t aUnixMs) { return DateTimeText(UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aUnixMs))); };
  // The strings returned by local live until the end of this statement, so their c_str() pointers
  // hold while Text reads them. Stored in pointer variables beforehand, they would dangle.
  AddEntry(aDevice,
           Text(SJournalRemoteDeviceStatisticSynchronized, aDevice.Name().c_str(), aDevice.TechNumber().c_str(),
                local(aStartTimestamp).c_str(), local(aEndTimestamp).c_str()),
           aUser, TSeverity::Info);
}
// An error and an exception at the start of a poll have the same severity and are told apart by
// their texts; only the warning is milder.
void TJournal::JournalDeviceStartPollError(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceStartPollError, aDevice, aMessage, TSeverity::Error);
}
void TJournal::JournalDeviceStartPollWarning(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceStartPollWarning, aDevice, aMessage, TSeverity::Warning);
}
// A Warning, as the text says that the period has already been corrected. The method corrects
// nothing itself; aMessage has to bring the details.
void TJournal::JournalDevicePollPeriodOutOfRange(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDevicePollPeriodOutOfRange, aDevice, aMessage, TSeverity::Warning);
}
void TJournal::JournalDeviceStartPollException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceStartPollException, aDevice, aMessage, TSeverity::Error);
}
void TJournal::JournalDeviceEndPollException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceEndPollException, aDevice, aMessage, TSeverity::Error);
}
void TJournal::JournalDevicePollException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDevicePollException, aDevice, aMessage, TSeverity::Error);
}
void TJournal::JournalDeviceDatabaseInitializationException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceDatabaseInitializationException, aDevice, aMessage, TSeverity::Error);
}
// Meant for failed writes of readings. Failures while the database is being set up have the text
// of the method above, with the same severity.
void TJournal::JournalDeviceDatabaseException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceDatabaseException, aDevice, aMessage, TSeverity::Error);
}
// The counterpart of JournalDevicePollException, as an Info entry. No state is kept here, so the
// caller has to know that errors came before and call this once when they end.
void TJournal::JournalDevicePollRestored(const TDevice& aDevice) {
  DeviceEntry(SJournalDevicePollRestored, aDevice, nullptr, TSeverity::Info);
}

// Plays the same part for JournalDeviceDatabaseException.
void TJournal::JournalDeviceDatabaseRestored(const TDevice& aDevice) {
  DeviceEntry(SJournalDeviceDatabaseRestored, aDevice, nullptr, TSeverity::Info);
}
// Reports for a device what SetDatabaseAside reports for the journal. This one is an ordinary
// entry at the end of the queue, since the journal's own file is not affected.
void TJournal::JournalDeviceDatabaseSetAside(const TDevice& aDevice, const std::string& aMessage,
                                             const std::string& aFile, const std::string& aAsideFile) {
  AddEntry(aDevice,
           Text(SJournalDeviceDatabaseSetAside, aDevice.Name().c_str(), aDevice.TechNumber().c_str(), aMessage.c_str(),
                aFile.c_str(), aAsideFile.c_str()),
           nullptr, TSeverity::Error);
}
// For a failure in the device's notifications as a whole; when the failing rule is known,
// JournalNotificationException names it.
void TJournal::JournalDeviceNotificationsException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceNotificationsException, aDevice, aMessage, TSeverity::Error);
}
void TJournal::JournalDeviceDataExportException(const TDevice& aDevice, const std::string& aMessage) {
  DeviceMessageEntry(SJournalDeviceDataExportException, aDevice, aMessage, TSeverity::Error);
}

// ---------------------------------------------------------------------------------------------
// Channels and parameters

void TJournal::JournalChannelAdded(const TChannel& aChannel, const TUser* aUser) {
  ChannelEntry(SJournalChannelAdded, aChannel, aUser, TSeverity::Info);
}
// As with a device, the call has to come before the channel is destroyed, because its path, name
// and GUID are read here.
void TJournal::JournalChannelDeleted(const TChannel& aChannel, const TUser* aUser) {
  ChannelEntry(SJournalChannelDeleted, aChannel, aUser, TSeverity::Info);
}
void TJournal::JournalChannelSettingsChanged(const TChannel& aChannel, const TUser* aUser) {
  ChannelEntry(SJournalChannelSettingsChanged, aChannel, aUser, TSeverity::Info);
}
// The text follows Active() as it is now, so here too the state has to be switched before the
// call.
void TJournal::JournalChannelActivityChanged(const TChannel& aChannel, const TUser* aUser) {
  ChannelEntry(aChannel.Active() ? SJournalChannelActivityChanged1 : SJournalChannelActivityChanged2, aChannel, aUser,
               TSeverity::Info);
}
// Measured() is asked at the call, so the parameter has to be set up before it is reported as
// added.
void TJournal::JournalParameterAdded(const TParameter& aParameter, const TUser* aUser) {
  // Every parameter that is not measured is computed by a formula.
  const TResourceString& text = aParameter.Measured() ? SJournalParameterAdded2 : SJournalParameterAdded3;
  AddEntry(aParameter, Text(text, ParameterText(aParameter).c_str()), aUser, TSeverity::Info);
}
void TJournal::JournalParameterDeleted(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterDeleted, aParameter, aUser, TSeverity::Info);
}
// The five settings events of a parameter differ in their text alone. A change that touches two
// groups of settings takes two calls.
void TJournal::JournalParameterCommonSettingsChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterCommonSettingsChanged, aParameter, aUser, TSeverity::Info);
}
void TJournal::JournalParameterThresholdsSettingsChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterThresholdsSettingsChanged, aParameter, aUser, TSeverity::Info);
}
void TJournal::JournalParameterCalculationSettingsChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterCalculationSettingsChanged, aParameter, aUser, TSeverity::Info);
}
void TJournal::JournalParameterReadSettingsChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterReadSettingsChanged, aParameter, aUser, TSeverity::Info);
}
void TJournal::JournalParameterOPCSettingsChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(SJournalParameterOPCSettingsChanged, aParameter, aUser, TSeverity::Info);
}
void TJournal::JournalParameterActivityChanged(const TParameter& aParameter, const TUser* aUser) {
  ParameterEntry(aParameter.Active() ? SJournalParameterActivityChanged1 : SJournalParameterActivityChanged2,
                 aParameter, aUser, TSeverity::Info);
}
// The significance of the threshold sets the severity: High gives Error, Medium gives Warning, and
// other values stay Info. This also decides what reaches the system log during an outage, as
// CopyToSystemLogWhileJournalFails leaves Info out.
void TJournal::JournalParameterThresholdViolated(TParameter& aParameter, TThreshold& aThreshold) {
  TSeverity severity = TSeverity::Info;
  switch (aThreshold.Significance()) {
    case TThreshold::TSignificance::Medium: severity = TSeverity::Warning; break;
    case TThreshold::TSignificance::High: severity = TSeverity::Error; break;
    default: break;
  }
  AddEntry(aParameter,
           Text(SJournalParameterThresholdViolated, ParameterText(aParameter).c_str(),
                aThreshold.SymbolicDescription().c_str()),
           nullptr, severity);
}
// Info whatever the significance, so a High threshold opens with an Error entry and closes with an
// Info entry. Both name it by SymbolicDescription(), by which the two can be matched.
void TJournal::JournalParameterThresholdNormalized(TParameter& aParameter, TThreshold& aThreshold) {
  AddEntry(aParameter,
           Text(SJournalParameterThresholdNormalized, ParameterText(aParameter).c_str(),
                aThreshold.SymbolicDescription().c_str()),
           nullptr, TSeverity::Info);
}

// ---------------------------------------------------------------------------------------------
// Error and warning states

void TJournal::JournalDeviceError(const TDevice& aDevice) {
  // The detail is the error string of this moment; if it is empty, the text ends without a colon.
  AddEntry(aDevice, WithDetail(DeviceText(SJournalDeviceError, aDevice), aDevice.ErrorString()), nullptr,
           TSeverity::Error);
}
// Reports the state as it is after the change: the same entry as JournalDeviceError while the
// error lasts, otherwise its end as Info. The device's state has to be up to date before the call.
void TJournal::JournalDeviceErrorChanged(const TDevice& aDevice) {
  if (aDevice.Error())
    AddEntry(aDevice, WithDetail(DeviceText(SJournalDeviceError, aDevice), aDevice.ErrorString()), nullptr,
             TSeverity::Error);
  else
    AddEntry(aDevice, DeviceText(SJournalDeviceErrorChanged2, aDevice), nullptr, TSeverity::Info);
}
// Makes a Warning entry even when the warning string is empty, whereas JournalDeviceWarningChanged
// takes an empty string as the end of the warning.
void TJournal::JournalDeviceWarning(const TDevice& aDevice) {
  AddEntry(aDevice, WithDetail(DeviceText(SJournalDeviceWarning, aDevice), aDevice.WarningString()), nullptr,
           TSeverity::Warning);
}
void TJournal::JournalDeviceWarningChanged(const TDevice& aDevice) {
  // Read once, so that the test and the text use the same string.
  std::string warning = aDevice.WarningString();
  // There is no separate flag for a warning: an empty string means that it is over.
  if (!warning.empty())
    AddEntry(aDevice, DeviceText(SJournalDeviceWarningChanged1, aDevice, warning), nullptr, TSeverity::Warning);
  else
    AddEntry(aDevice, DeviceText(SJournalDeviceWarningChanged2, aDevice), nullptr, TSeverity::Info);
}
void TJournal::JournalChannelError(const TChannel& aChannel) {
  AddEntry(aChannel, WithDetail(Text(SJournalChannelError, ChannelText(aChannel).c_str()), aChannel.ErrorString()),
           nullptr, TSeverity::Error);
}
// Splits as the device method does, but names the channel with a single placeholder.
void TJournal::JournalChannelErrorChanged(const TChannel& aChannel) {
  if (aChannel.Error())
    AddEntry(aChannel, WithDetail(Text(SJournalChannelError, ChannelText(aChannel).c_str()), aChannel.ErrorString()),
             nullptr, TSeverity::Error);
  else
    AddEntry(aChannel, Text(SJournalChannelErrorChanged2, ChannelText(aChannel).c_str()), nullptr, TSeverity::Info);
}
void TJournal::JournalChannelWarning(const TChannel& aChannel) {
  AddEntry(aChannel, WithDetail(Text(SJournalChannelWarning, ChannelText(aChannel).c_str()), aChannel.WarningString()),
           nullptr, TSeverity::Warning);
}
void TJournal::JournalChannelWarningChanged(const TChannel& aChannel) {
  std::string warning = aChannel.WarningString();
  // Here WithDetail is not needed, since the first text has its own place for the warning, and the
  // warning is known not to be empty.
  if (!warning.empty())
    AddEntry(aChannel, Text(SJournalChannelWarningChanged1, ChannelText(aChannel).c_str(), warning.c_str()), nullptr,
             TSeverity::Warning);
  else
    AddEntry(aChannel, Text(SJournalChannelWarningChanged2, ChannelText(aChannel).c_str()), nullptr, TSeverity::Info);
}
void TJournal::JournalParameterError(const TParameter& aParameter) {
  AddEntry(aParameter,
           WithDetail(Text(SJournalParameterError, ParameterText(aParameter).c_str()), aParameter.ErrorString()),
           nullptr, TSeverity::Error);
}
void TJournal::JournalParameterErrorChanged(const TParameter& aParameter) {
  // The flag decides, not the string: a parameter in error without an error string still gets the
  // Error entry, only without a detail.
  if (aParameter.Error())
    AddEntry(aParameter,
             WithDetail(Text(SJournalParameterError, ParameterText(aParameter).c_str()), aParameter.ErrorString()),
             nullptr, TSeverity::Error);
  else
    AddEntry(aParameter, Text(SJournalParameterErrorChanged2, ParameterText(aParameter).c_str()), nullptr,
             TSeverity::Info);
}
void TJournal::JournalParameterWarning(const TParameter& aParameter) {
  AddEntry(aParameter,
           WithDetail(Text(SJournalParameterWarning, ParameterText(aParameter).c_str()), aParameter.WarningString()),
           nullptr, TSeverity::Warning);
}
void TJournal::JournalParameterWarningChanged(const TParameter& aParameter) {
  std::string warning = aParameter.WarningString();
  // Parameters have no warning text with a place for the detail, so it is appended to the plain
  // text. In this branch the colon is sure to appear, because the string is not empty.
  if (!warning.empty())
    AddEntry(aParameter, WithDetail(Text(SJournalParameterWarning, ParameterText(aParameter).c_str()), warning),
             nullptr, TSeverity::Warning);
  else
    AddEntry(aParameter, Text(SJournalParameterWarningChanged2, ParameterText(aParameter).c_str()), nullptr,
             TSeverity::Info);
}

// The English twins of this module's texts.
void RegisterJournalTexts() {
  // Ties each English text to its resource string by address. A twin needs the same placeholders
  // in the same order as the Russian text, because one call fills either of them:
  // SJournalDeviceMoved takes name, tech number, old and new caption in both. A text added at the
  // top of the file needs a row here as well. Entries are stored as finished texts, so those
  // already written are not translated when the language changes.
  AddEnglishResourceStrings({
      {&SJournalApplicationStarted, "Program started"},
      {&SJournalApplicationStopped, "Program stopped"},
      {&SJournalServiceStarted, "Service started"},
      {&SJournalServiceStopped, "Service stopped"},
      {&SJournalUserLoggedIn, "User \"%s\" logged in"},
      {&SJournalUserListChanged, "User list changed"},
      {&SJournalAttachableFrameAdded1, "Form \"%s\" created"},
      {&SJournalAttachableFrameAdded2, "Device tree form \"%s\" created"},
      {&SJournalAttachableFrameAdded3, "Grid statistics form \"%s\" created"},
      {&SJournalAttachableFrameAdded4, "Chart statistics form \"%s\" created"},
      {&SJournalAttachableFrameAdded5, "Statistics summary form \"%s\" created"},
      {&SJournalAttachableFrameDeleted, "Form \"%s\" deleted"},
      {&SJournalAttachableFrameSettingsChanged, "Form \"%s\" settings changed"},
      {&SJournalAttachableFrameError, "Form \"%s\" error: %s"},
      {&SJournalSMTPSettingsChanged, "SMTP settings and/or recipient lists changed"},
      {&SJournalGSMSettingsChanged, "GSM-modem settings and/or recipient lists changed"},
      {&SJournalTelegramSettingsChanged, "Telegram settings and/or recipient lists changed"},
      {&SJournalViberSettingsChanged, "Viber settings and/or recipient lists changed"},
      {&SJournalMQTTSettingsChanged, "MQTT-broker settings for device data export changed"},
      {&SJournalWebServerStarted, "Web server started on port %d"},
      {&SJournalWebServerStopped, "Web server stopped"},
      {&SJournalWebServerSettingsChanged, "Web server settings changed"},
      {&SJournalWebServerException, "Web server critical error: \"%s\"!"},
      {&SJournalWebServerUserLoggedIn, "User \"%s\" logged in (web server)"},
      {&SJournalWebServerUserLoggedOut, "User \"%s\" logged out (web server)"},
      {&SJournalWebServerLoginFailed, "Failed login of user \"%s\" (web server) from address %s"},
      {&SJournalTCPServerStarted, "TCP server started on port %d"},
      {&SJournalTCPServerStopped, "TCP server stopped"},
      {&SJournalTCPServerSettingsChanged, "TCP server settings changed"},
      {&SJournalTCPServerException, "TCP server critical error: \"%s\"!"},
      {&SJournalKavexPassiveJSONUDPServerStarted, "UDP server (for data from devices) started on port %d"},
      {&SJournalKavexPassiveJSONUDPServerStopped, "UDP server (for data from devices) stopped"},
      {&SJournalKavexPassiveJSONUDPServerException, "UDP server (for data from devices) critical error: \"%s\"!"},
      {&SJournalOPCServerStarted, "OPC server started"},
      {&SJournalOPCServerStopped, "OPC server stopped"},
      {&SJournalOPCServerSettingsChanged, "OPC server settings changed"},
      {&SJournalOPCServerUserLoggedIn, "User \"%s\" logged in (OPC server)"},
      {&SJournalOPCServerUserLoggedOut1, "User \"%s\" logged out (OPC server)"},
      {&SJournalOPCServerUserLoggedOut2, "User logged out (OPC server)"},
      {&SJournalOPCServerShutdown,
       "The OPC server from which the device receives data has reported it has stopped working (\"%s\")!"},
      {&SJournalAutobackupSettingsChanged, "Automatic backup settings changed"},
      {&SJournalMQTTClientException, "An error occurred in MQTT client: \"%s\"!"},
      {&SJournalNotificationQueued1, "Notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued2, "Sound notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued3, "Email notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued4, "SMS notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued5, "Telegram notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued6, "Viber notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationQueued7, "Commandline notification \"%s\" of device \"%s\" {%s} executed"},
      {&SJournalNotificationException,
       "An error occurred while executing notification \"%s\" on device \"%s\" {%s}: \"%s\"!"},
      {&SJournalNotificationRecipientsListNotFound,
       "One or more recipient lists for notification \"%s\" from device \"%s\" {%s} were not found"},
      {&SJournalNotificationEmptyRecipientsList,
       "Recipient list for notification \"%s\" of device \"%s\" {%s} is empty"},
      {&SJournalDevicePollStarted, "Device \"%s\" {%s} poll started"},
      {&SJournalDevicePollStopped, "Device \"%s\" {%s} poll stopped"},
      {&SJournalDeviceAdded, "Device \"%s\" {%s} added"},
      {&SJournalDeviceDeleted, "Device \"%s\" {%s} deleted"},
      {&SJournalDeviceCommonSettingsChanged, "Device \"%s\" {%s} common settings changed"},
      {&SJournalDeviceExchangeSettingsChanged, "Device \"%s\" {%s} communication settings changed"},
      {&SJournalDeviceNotificationsSettingsChanged, "Device \"%s\" {%s} notifications settings changed"},
      {&SJournalDeviceDataExportSettingsChanged, "Device \"%s\" {%s} data export settings changed"},
      {&SJournalDeviceActivityChanged1, "Device \"%s\" {%s} activated"},
      {&SJournalDeviceActivityChanged2, "Device \"%s\" {%s} deactivated"},
      {&SJournalDeviceMoved, "Device \"%s\" {%s} moved from form \"%s\" to form \"%s\""},
      {&SJournalDeviceConfigurationChanged, "Device \"%s\" {%s} configuration changed"},
      {&SJournalDeviceStatisticRead, "Automatic statistics data downloaded from the SD card of the device \"%s\" {%s}"},
      {&SJournalDeviceStatisticDownloaded,
       "Automatic statistics data downloaded from the internal memory of the device \"%s\" {%s}"},
      {&SJournalDeviceStoreDownloaded,
       "Manual statistics data downloaded from the internal memory of the device \"%s\" {%s}"},
      {&SJournalRemoteDeviceStructureSynchronized,
       "The channels and parameters of the device \"%s\" {%s} were synchronized with its remote prototype"},
      {&SJournalRemoteDeviceStructureRefused,
       "The structure of the remote prototype of the device \"%s\" {%s} was refused: storing its readings needs %d "
       "statistic table columns, the database allows at most %d"},
      {&SJournalRemoteDeviceStatisticSynchronized,
       "Data from device \"%s\" {%s} synchronized with its remote counterpart for period of %s - %s"},
      {&SJournalDeviceStartPollError, "An error occurred while initializing device \"%s\" {%s} poll: \"%s\"!"},
      {&SJournalDeviceStartPollWarning, "A warning occurred while initializing device \"%s\" {%s} poll: \"%s\"!"},
      {&SJournalDevicePollPeriodOutOfRange,
       "The poll period of device \"%s\" {%s} in its settings file is out of range and was corrected: \"%s\"!"},
      {&SJournalDeviceStartPollException, "An exception occurred while initializing device \"%s\" {%s} poll: \"%s\"!"},
      {&SJournalDeviceEndPollException, "An exception occurred while finalizing device \"%s\" {%s} poll: \"%s\"!"},
      {&SJournalDevicePollException, "An exception occurred while polling device \"%s\" {%s}: \"%s\"!"},
      {&SJournalDeviceDatabaseInitializationException,
       "An exception occurred while initializing device \"%s\" {%s} database: \"%s\"!"},
      {&SJournalDeviceDatabaseException, "An exception occurred while writing to device \"%s\" {%s} database: \"%s\"!"},
      {&SJournalDevicePollRestored, "Polling of device \"%s\" {%s} runs without errors again"},
      {&SJournalDeviceDatabaseRestored, "Writing to device \"%s\" {%s} database resumed"},
      {&SJournalDeviceDatabaseSetAside,
       "Device \"%s\" {%s} database is damaged (\"%s\"): file \"%s\" kept as \"%s\", readings go into a new database"},
      {&SJournalDatabaseSetAside,
       "The event journal database is damaged (\"%s\"): file \"%s\" kept as \"%s\", events go into a new database"},
      {&SJournalDeviceNotificationsException,
       "An exception occurred while executing device \"%s\" {%s} notification: \"%s\"!"},
      {&SJournalDeviceDataExportException, "An exception occurred while exporting device \"%s\" {%s} data: \"%s\"!"},
      {&SJournalChannelAdded, "Channel \"%s\" added"},
      {&SJournalChannelDeleted, "Channel \"%s\" deleted"},
      {&SJournalChannelSettingsChanged, "Channel \"%s\" settings changed"},
      {&SJournalChannelActivityChanged1, "Channel \"%s\" activated"},
      {&SJournalChannelActivityChanged2, "Channel \"%s\" deactivated"},
      {&SJournalParameterAdded1, "Parameter \"%s\" added"},
      {&SJournalParameterAdded2, "Measured parameter \"%s\" added"},
      {&SJournalParameterAdded3, "Calculated parameter \"%s\" added"},
      {&SJournalParameterDeleted, "Parameter \"%s\" deleted"},
      {&SJournalParameterCommonSettingsChanged, "Parameter \"%s\" common settings changed"},
      {&SJournalParameterThresholdsSettingsChanged, "Parameter \"%s\" thresholds settings changed"},
      {&SJournalParameterCalculationSettingsChanged, "Parameter \"%s\" calculation settings changed"},
      {&SJournalParameterReadSettingsChanged, "Parameter \"%s\" read settings changed"},
      {&SJournalParameterOPCSettingsChanged, "Parameter \"%s\" OPC settings changed"},
      {&SJournalParameterActivityChanged1, "Parameter \"%s\" activated"},
      {&SJournalParameterActivityChanged2, "Parameter \"%s\" deactivated"},
      {&SJournalParameterThresholdViolated, "Parameter \"%s\" violated threshold \"%s\""},
      {&SJournalParameterThresholdNormalized, "Parameter \"%s\" no longer violates threshold \"%s\""},
      {&SJournalDeviceError, "Device \"%s\" {%s} error"},
      {&SJournalDeviceErrorChanged2, "Device \"%s\" {%s} is no longer in error state"},
      {&SJournalDeviceWarning, "Device \"%s\" {%s} warning"},
      {&SJournalDeviceWarningChanged1, "Device \"%s\" {%s} warning: %s"},
      {&SJournalDeviceWarningChanged2, "Device \"%s\" {%s} is no longer in warning state"},
      {&SJournalChannelError, "Channel \"%s\" error"},
      {&SJournalChannelErrorChanged2, "Channel \"%s\" is no longer in error state"},
      {&SJournalChannelWarning, "Channel \"%s\" warning"},
      {&SJournalChannelWarningChanged1, "Channel \"%s\" warning: %s"},
      {&SJournalChannelWarningChanged2, "Channel \"%s\" is no longer in warning state"},
      {&SJournalParameterError, "Parameter \"%s\" error"},
      {&SJournalParameterErrorChanged2, "Parameter \"%s\" is no longer in error state"},
      {&SJournalParameterWarning, "Parameter \"%s\" warning"},
      {&SJournalParameterWarningChanged2, "Parameter \"%s\" is no longer in warning state"},
      {&SJournalAutoreportStart, "Automatic report generation for form \"%s\" started"},
      {&SJournalAutoreportSuccess, "Automatic report for form \"%s\" generated"},
      {&SJournalAutoreportException,
       "An exception occurred while generating the automatic report for form \"%s\": \"%s\"!"},
      {&SJournalAutoreportRecipientsListNotFound,
       "One or more recipient lists for automatic report for form \"%s\" were not found"},
      {&SJournalAutoreportEmptyRecipientsList, "Recipient list for automatic report for form \"%s\" is empty"},
      {&SJournalBackupStart, "Backup of configuration and databases started"},
      {&SJournalBackupSuccess, "Backup of configuration and databases finished (%s)"},
      {&SJournalBackupAbort, "Backup of configuration and databases process was interrupted by user!"},
      {&SJournalBackupException, "An exception occurred while backing up configuration and databases: \"%s\"!"},
      {&SJournalRestoreSuccess, "The configuration and databases were successfully restored from backup from %s"},
      {&SJournalSchedulerException, "An exception occurred while checking scheduled events: \"%s\"!"},
      {&SJournalUserListSaveException, "The user list could not be saved: \"%s\"!"},
      {&SJournalCriticalError,
       "A critical error occurred in the event journal system: \"%s\"!\r\n"
       "Restart the program to restore event journal functionality!"},
      {&SJournalWriteFailed,
       "Events could not be written to the journal: \"%s\"! The events are kept in memory and writing will be "
       "retried."},
      {&SJournalEntriesLost,
       "The event journal lost %zu entries: its queue overflowed while the journal database was unavailable"},
  });
}

}  // namespace km
