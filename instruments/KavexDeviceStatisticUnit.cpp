// The statistic items of an instrument's control menu: the background download and parse of the
// automatic and the manual statistic, the raw dump, the record period, the clock and clearing.
#include "base/DateUtils.h"
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "instruments/KavexDeviceUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/JournalUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/RemovableDrive.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace km {

// The Russian text stands in the definition, and its English twin is a row in
// RegisterKavexDeviceTexts that names the string by address. A new string needs its row there too,
// with the same placeholders in the same order, because callers pass the arguments by position.
KM_RESOURCESTRING(SDownloadStatisticConfirmation,
                  "Загрузить данные автоматической статистики из внутренней памяти прибора?");
KM_RESOURCESTRING(SDownloadStoreConfirmation, "Загрузить данные ручной статистики из внутренней памяти прибора?");
KM_RESOURCESTRING(SDownloadingStatistic, "Загрузка данных...");
KM_RESOURCESTRING(SDownloadingStore, "Загрузка данных...");
KM_RESOURCESTRING(SParsingStatistic, "Распознавание данных...");
KM_RESOURCESTRING(SParsingStore, "Распознавание данных...");
KM_RESOURCESTRING(SDownloadStatisticCancelled,
                  "Процесс загрузки данных автоматической статистики из внутренней памяти прерван пользователем!");
KM_RESOURCESTRING(SDownloadStoreCancelled,
                  "Процесс загрузки данных ручной статистики из внутренней памяти прерван пользователем!");
KM_RESOURCESTRING(SDownloadStatisticFailed,
                  "Ошибка загрузки данных автоматической статистики из внутренней памяти прибора!");
KM_RESOURCESTRING(SDownloadStoreFailed, "Ошибка загрузки данных ручной статистики из внутренней памяти прибора!");
KM_RESOURCESTRING(SStatisticEmpty,
                  "Внутренняя память прибора не содержит данных автоматической статистики! Если прибор не был "
                  "инициализирован после отгрузки или замены элементов питания, то сначала установите требуемый "
                  "период записи и выполните синхронизацию внутренних часов!");
KM_RESOURCESTRING(SStoreEmpty, "Внутренняя память прибора не содержит данных ручной статистики!");
KM_RESOURCESTRING(SParseStatisticFailed,
                  "Ошибка распознавания данных автоматической статистики, загруженных из внутренней памяти прибора!");
KM_RESOURCESTRING(SParseStoreFailed,
                  "Ошибка распознавания данных ручной статистики, загруженных из внутренней памяти прибора!");
KM_RESOURCESTRING(SDownloadStatisticSucceeded,
                  "Данные автоматической статистики из внутренней памяти прибора успешно загружены");
KM_RESOURCESTRING(SDownloadStoreSucceeded, "Данные ручной статистики из внутренней памяти прибора успешно загружены");
KM_RESOURCESTRING(SSynchronizeDateTimeConfirmation,
                  "Синхронизировать дату/время в приборе?\r\nУже записанные данные не претерпят изменений");
KM_RESOURCESTRING(SResetStatisticConfirmation,
                  "Очистить внутреннюю память автоматической статистики прибора?\r\nЦикл накопления данных в "
                  "приборе начнётся заново");
KM_RESOURCESTRING(SResetStoreConfirmation, "Очистить внутреннюю память ручной статистики прибора?");
KM_RESOURCESTRING(SReadStatisticPeriodFailed, "Ошибка чтения периода записи автоматической статистики!");
KM_RESOURCESTRING(SWriteStatisticPeriodFailed, "Ошибка записи периода записи автоматической статистики!");
KM_RESOURCESTRING(SSynchronizationFailed, "Ошибка синхронизации!");
KM_RESOURCESTRING(SResetStatisticFailed, "Ошибка очистки внутренней памяти автоматической статистики прибора!");
KM_RESOURCESTRING(SResetStoreFailed, "Ошибка очистки внутренней памяти ручной статистики прибора!");
KM_RESOURCESTRING(SStatisticPeriodJournalText, "период записи автоматической статистики");
KM_RESOURCESTRING(SDateTimeSynchronizedJournalText, "внутренние часы синхронизированы");
KM_RESOURCESTRING(SStatisticResetJournalText, "внутренняя память автоматической статистики очищена");
KM_RESOURCESTRING(SStoreResetJournalText, "внутренняя память ручной статистики очищена");
KM_RESOURCESTRING(SStatisticPeriodChanged,
                  "Период записи автоматической статистики во внутреннюю память успешно изменён");
KM_RESOURCESTRING(SDateTimeSynchronized, "Дата/время в приборе успешно синхронизированы с компьютером");
KM_RESOURCESTRING(SStatisticReset, "Внутренняя память автоматической статистики прибора успешно очищена");
KM_RESOURCESTRING(SStoreReset, "Внутренняя память ручной статистики прибора успешно очищена");
KM_RESOURCESTRING(SStatisticPeriodCaption, "Период записи автоматической статистики во внутреннюю память");
KM_RESOURCESTRING(SStatisticPeriodPrompt,
                  "Укажите период записи измерений автоматической статистики во внутреннюю память прибора");
// SetWritePeriod fills the three places with the limit, the period asked for and the period
// written, in that order. The first and the last are the same value.
KM_RESOURCESTRING(SStatisticPeriodLimited,
                  "Прибор не принимает период записи длиннее %s: вместо %s будет записан период %s");
KM_RESOURCESTRING(SStatisticOperationRunning, "Загрузка данных из прибора уже выполняется!");
KM_RESOURCESTRING(SDeviceDatabaseNotOpen, "База данных прибора не открыта!");
KM_RESOURCESTRING(SNoRemovableDrives, "В системе не обнаружено ни одного извлекаемого диска!");
// The place takes the errno number left by the failed ReadDrive, as text.
KM_RESOURCESTRING(SDriveReadFailed, "Не удалось прочитать данные с диска (%s)!");
KM_RESOURCESTRING(SDriveOwnerUnknown, "Невозможно определить принадлежность данных на выбранном диске!");
KM_RESOURCESTRING(SDownloadSinceLastConnection,
                  "Загрузить статистику с момента последнего подключения SD-карты?\r\nНажмите \"Нет\" для выбра "
                  "файла с данными за иной временной период.");
KM_RESOURCESTRING(SSelectStatisticFile, "Выберите файл со статистикой");
KM_RESOURCESTRING(SNoStatisticFiles, "На выбранном диске не обнаружено ни одного файла со статистикой!");
KM_RESOURCESTRING(SSDCardDeviceNotInTree,
                  "Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор "
                  "отсутствует в данном окне списка приборов!");
KM_RESOURCESTRING(SSDCardDeviceWithoutSDCard,
                  "Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор не "
                  "имеет функции записи статистики на SD-карту!");
KM_RESOURCESTRING(SSelectDrive, "Выберите диск с данными прибора");
KM_RESOURCESTRING(SDriveColumn, "Диск");
KM_RESOURCESTRING(SLabelColumn, "Метка");
KM_RESOURCESTRING(SDataFileColumn, "Файл данных");
// The first number is the owner found on the card, the second is this device's own.
KM_RESOURCESTRING(SSDCardOwnerQuestion,
                  "Данные на карте принадлежат прибору с технологическим номером %s. Вы пытаетесь выгрузить их в "
                  "прибор с технологическим номером %s. Продолжить?");
KM_RESOURCESTRING(SReadingSDCard, "Загрузка данных (%d)...");
// The doubled percent sign prints as one, so 42 gives "(42 %)".
KM_RESOURCESTRING(SParsingSDCard, "Распознавание данных (%d %%)...");
KM_RESOURCESTRING(SSDCardCancelled,
                  "Процесс загрузки данных автоматической статистики из SD-карты прерван пользователем!");
KM_RESOURCESTRING(SSDCardReadFailed, "Ошибка загрузки данных автоматической статистики из SD-карты прибора!");
KM_RESOURCESTRING(SSDCardEmpty,
                  "Внутренняя память прибора на SD-карте не содержит данных автоматической статистики! Убедитесь, что "
                  "SD-карта исправна. Если прибор не был инициализирован после отгрузки или замены элементов питания, "
                  "то сначала установите требуемый период записи и выполните синхронизацию внутренних часов!");
KM_RESOURCESTRING(SSDCardParseFailed,
                  "Ошибка распознавания данных автоматической статистики, полученных из SD-карты прибора!");
KM_RESOURCESTRING(SSDCardSucceeded, "Данные автоматической статистики из SD-карты прибора успешно загружены");

// The texts of one of the two statistics an instrument keeps.
struct TKavexDevice::TDownloadKind {
  // Chooses more than texts: RunStatisticDownload picks the download and parse methods by it, and
  // Downloaded picks the journal record and the clearing offer.
  bool Manual;
  // The members from here on are references of one type, filled by position in AutomaticKind and
  // ManualKind. Two initializers in the wrong order would still compile and show the wrong text,
  // so a new member must be added at the same place in both lists.
  const TResourceString& Confirmation;
  const TResourceString& FirstLabel;
  const TResourceString& ParseLabel;
  const TResourceString& Cancelled;
  const TResourceString& Failed;
  const TResourceString& Empty;
  const TResourceString& ParseFailed;
  const TResourceString& Succeeded;
};

namespace {

const TKavexDevice::TDownloadKind& AutomaticKind();
const TKavexDevice::TDownloadKind& ManualKind();

// A period as hours:minutes:seconds, hours past 24 included.
std::string FormatPeriod(int64_t aMs) {
  // Whole seconds count and the rest is dropped. Hours are not wrapped at 24: 90061000 ms is 90061
  // s, which gives 25:01:01.
  const int64_t seconds = aMs / 1000;
  return Format("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

// A file name with every character a file name of any platform refuses replaced by "_".
std::string ValidFileName(std::string aName) {
  // The cast to unsigned char matters where char is signed: bytes of 128 and above would otherwise
  // be negative, fall below 32 and turn into "_", which would destroy every non-ASCII letter of a
  // UTF-8 device name. An input of "A/B:1" comes back as "A_B_1".
  for (char& c : aName)
    if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      c = '_';
  return aName;
}

// The exception a worker ended with goes to the application's exception handler. Handed over
// after the handler that caught it has ended, as the worker's only reference: the main thread is
// then its last owner and frees it where it reads it (an exception's count is kept inside the
// C++ runtime, where the race detector sees no order between two threads releasing it).
void ShowExceptionOnMainThread(std::exception_ptr aException) {
  MainThread().Queue([failure = std::move(aException)] { UserDialogs().ShowException(failure); });
}

}  // namespace

namespace {
const TKavexDevice::TDownloadKind& AutomaticKind() {
  // A static object, so the reference handed to the worker thread and to the closures queued for
  // the main thread stays valid after StartStatisticDownload has returned.
  static const TKavexDevice::TDownloadKind kind{false,
                                                SDownloadStatisticConfirmation,
                                                SDownloadingStatistic,
                                                SParsingStatistic,
                                                SDownloadStatisticCancelled,
                                                SDownloadStatisticFailed,
                                                SStatisticEmpty,
                                                SParseStatisticFailed,
                                                SDownloadStatisticSucceeded};
  return kind;
}

const TKavexDevice::TDownloadKind& ManualKind() {
  // With Manual true the download never tries StreamStatistic and goes straight to DownloadStore
  // and ParseStore.
  static const TKavexDevice::TDownloadKind kind{true,          SDownloadStoreConfirmation, SDownloadingStore,
                                                SParsingStore, SDownloadStoreCancelled,    SDownloadStoreFailed,
                                                SStoreEmpty,   SParseStoreFailed,          SDownloadStoreSucceeded};
  return kind;
}
}  // namespace

// One pointer per thread: a collector set up by a download worker is invisible to other threads,
// so a row written for the same device elsewhere meanwhile goes directly to the database.
thread_local TDownloadedRows* TDownloadedRows::Current = nullptr;

// Remembers the collector that was current before and takes its place. Collectors on one thread
// thus form a stack and must be destroyed in the reverse order of their creation, on the thread
// that created them.
TDownloadedRows::TDownloadedRows(TDevice& aDevice) : FDevice(aDevice), FPrevious(Current) { Current = this; }

// Whatever was not committed is dropped here. That is how a cancelled or failed parse leaves no
// collected rows in the device database.
TDownloadedRows::~TDownloadedRows() {
  Current = FPrevious;
  if (FStaging) {
    // The connection is closed before the folder goes, because some platforms refuse to delete a
    // file that is still open.
    FStaging->Close();
    std::error_code ignored;  // a file left in the temporary folder harms nothing
    // The parent of the staging file is the folder made by mkdtemp for this collector alone, so
    // removing it whole also takes any side files SQLite left next to the database.
    std::filesystem::remove_all(std::filesystem::path(FStagingFile).parent_path(), ignored);
  }
}

TDownloadedRows* TDownloadedRows::Of(const TDevice& aDevice) {
  // Compares addresses, so a row belonging to another device is not caught by this device's
  // collector, even on the same thread.
  return Current != nullptr && &Current->FDevice == &aDevice ? Current : nullptr;
}

void TDownloadedRows::Add(TSQLStatement aStatement) {
  // A text is stored again only when it differs from the last one, which keeps a long run of equal
  // INSERT statements down to one string. It is no full search for duplicates: statements A, A, B,
  // A leave the texts A, B, A and rows that point to 0, 0, 1, 2.
  if (FTexts.empty() || FTexts.back() != aStatement.SQL) FTexts.push_back(std::move(aStatement.SQL));
  // The row keeps an index and not a pointer, since FTexts may move its strings when it grows. The
  // index is also what Stage can write to a table.
  FRows.push_back({FTexts.size() - 1, std::move(aStatement.Values)});
  // Bounds the memory a long archive takes: once the limit is reached, the rows move to a
  // temporary database and the list starts again empty.
  if (FRows.size() >= RowsInMemory) Stage();
}

void TDownloadedRows::Stage() {
  // The staging database is made at the first overflow of the list and reused by later ones, so a
  // short download creates no file.
  if (!FStaging) {
    // A folder of our own (0700): a guessable name in the shared temporary folder could be planted
    // by another user to read or feed the rows.
    std::string pattern = (std::filesystem::temp_directory_path() / "kavexmerovia-download-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on the string holds the real folder name.
    // It needs a writable buffer, hence data() on a non-const string.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(pattern + ": " + std::strerror(errno));
    FStagingFile = pattern + "/rows.db";
    FStaging = std::make_unique<TSQLiteConnection>(FStagingFile);
    FStaging->Open();
    // One line per value, in order: SQLite keeps each value's own type.
    FStaging->ExecSQL("DROP TABLE IF EXISTS [V]; CREATE TABLE [V] ([R] INTEGER, [T] INTEGER, [X])");
  }
  // One transaction for the whole batch: without it SQLite would commit every single value on its
  // own, which is very slow.
  TSQLiteTransaction transaction(*FStaging);
  // A row with three values becomes three lines with the same R and T. The values must go in their
  // own order, because Commit binds them to the statement's placeholders in the order in which it
  // reads them back.
  for (const auto& [text, values] : FRows) {
    for (const TSQLiteValue& value : values)
      FStaging->ExecSQL("INSERT INTO [V] VALUES (?, ?, ?)",
                        {static_cast<long long>(FStaged), static_cast<long long>(text), value});
    // Counts on across batches, so the row numbers of a second batch do not collide with those of
    // the first. Commit tells rows apart by this number alone.
    ++FStaged;
  }
  transaction.Commit();
  // The rows are cleared but FTexts is kept: the T column written above holds indexes into it, and
  // these must stay valid until Commit.
  FRows.clear();
}

void TDownloadedRows::Commit() {
  if (FRows.empty()) return;
  auto connection = FDevice.FDConnection();
  // A connection that exists but is closed gets one attempt at opening through InitializeDatabase.
  // The next line reads its state again, so a failed attempt ends in an exception before any
  // insert.
  if (connection && !connection->Connected()) FDevice.InitializeDatabase();
  if (!connection || !connection->Connected()) throw std::runtime_error(LoadResString(SDeviceDatabaseNotOpen));
  // Staged rows and rows in memory go in under one transaction. An exception on the way skips the
  // Commit call at the end, so it does not make part of a download permanent.
  TSQLiteTransaction transaction(*connection);
  if (FStaging) {
    TMonitorLock lock(FStaging->Monitor());
    // ROWID order is the order of insertion, which restores both the sequence of the rows and the
    // sequence of the values within each row.
    TSQLiteStatement staged(*FStaging, "SELECT [R], [T], [X] FROM [V] ORDER BY ROWID");
    // Marks that no row has been read yet, so the first line starts a row without trying to write
    // one before it.
    int64_t row = -1;
    size_t text = 0;
    TSQLiteValues values;
    while (staged.Step()) {
      // A change of the row number means the previous row is complete. For lines (0, 0, a), (0, 0,
      // b), (1, 0, c) the third line triggers the insert of {a, b}, and {c} is still waiting when
      // the loop ends.
      if (staged.Column(0).AsInt64() != row) {
        if (row >= 0) connection->ExecSQL(FTexts[text], values);
        row = staged.Column(0).AsInt64();
        text = static_cast<size_t>(staged.Column(1).AsInt64());
        values.clear();
      }
      values.push_back(staged.Column(2));
    }
    // The last row has no following line to trigger its insert, so it is written here.
    if (row >= 0) connection->ExecSQL(FTexts[text], values);
  }
  // These rows were added after the last batch was staged, so writing them second keeps the order
  // in which the parser produced them.
  for (const auto& [text, values] : FRows) connection->ExecSQL(FTexts[text], values);
  transaction.Commit();
}

void TKavexDevice::WriteToDatabaseDownload(int64_t aDataDateTime, const TFieldDataArray& aMeasuredData,
                                           TDataSource aDataSource) {
  // The calculated parameters are worked out now from the measured values, so a collected row
  // already holds everything and Commit needs no further calculation.
  TSQLStatement statement = DownloadInsertSQL(
      aDataDateTime, aMeasuredData, CalculateInternalCalculatedParametersValues(*this, aMeasuredData), aDataSource);
  // Parsers call this method the same way in either case. Under a collector on this thread the row
  // waits for Commit, otherwise it is written at once.
  if (TDownloadedRows* rows = TDownloadedRows::Of(*this))
    rows->Add(std::move(statement));
  else
    ExecuteSQL(*this, statement.SQL, statement.Values);
}

// ---------------------------------------------------------------------------------------------
// Background downloads

void TKavexDevice::DownloadAndParseStatistic(bool aTreatAsOverflowed) {
  // The confirmation comes first, so a return from here does not mean that anything was started.
  // The flag is handed on to StreamStatistic or DownloadStatistic.
  StartStatisticDownload(AutomaticKind(), aTreatAsOverflowed);
}

void TKavexDevice::DownloadAndParseStore() { StartStatisticDownload(ManualKind(), false); }

bool TKavexDevice::StatisticOperationRunning() const { return FStatisticRunning.load(); }

void TKavexDevice::StopStatisticOperation() {
  // Set before the lock is taken and the join begins, so that a running worker meets it at its
  // next progress report and ends by throwing the cancellation text. How long the join takes
  // depends on how often the download or parse reports progress.
  FStatisticStop = true;
  std::lock_guard lock(FStatisticLock);
  // A thread that joined itself would wait forever, so a call from the worker leaves the thread
  // object to be joined later. The object must be joined before it is destroyed, because
  // destroying a joinable std::thread ends the process.
  if (FStatisticThread.joinable() && FStatisticThread.get_id() != std::this_thread::get_id()) FStatisticThread.join();
}

// The work must handle its own failures: an exception leaving a thread function ends the process.
// RunStatisticDownload and RunSDCardImport therefore catch std::exception and pass it to the main
// thread.
void TKavexDevice::StartStatisticThread(std::function<void()> aWork) {
  std::lock_guard lock(FStatisticLock);
  // This is the check that decides, since it is made under the lock. The callers' earlier checks
  // spare the operator a progress window that would vanish at once.
  if (FStatisticRunning) throw std::runtime_error(LoadResString(SStatisticOperationRunning));
  // The previous worker has ended; only its thread object is left.
  if (FStatisticThread.joinable()) FStatisticThread.join();
  // Clears a stop request meant for an earlier worker, which would otherwise cancel the new one at
  // its first progress report.
  FStatisticStop = false;
  // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
  // had already finished, and every later download would be refused.
  FStatisticRunning = true;
  FStatisticThread = std::thread([this, work = std::move(aWork)] {
    work();
    // Cleared after the work has returned, which includes the commit to the database and the
    // journal record. Until then a second download is refused.
    FStatisticRunning = false;
  });
}

void TKavexDevice::StartStatisticDownload(const TDownloadKind& aKind, bool aTreatAsOverflowed) {
  IUserDialogs& dialogs = UserDialogs();
  // A No ends the operation silently; nothing has been read or created yet.
  if (!dialogs.AskYesNo(LoadResString(aKind.Confirmation))) return;
  if (StatisticOperationRunning()) throw std::runtime_error(LoadResString(SStatisticOperationRunning));
  // The window is created here, on the calling thread, and the worker gets a shared reference to
  // it. The local reference ends with this method, which leaves the worker's as the one that
  // matters.
  std::shared_ptr<IProgressForm> form = dialogs.CreateProgressForm(Name(), LoadResString(aKind.FirstLabel), 100, true);
  // The lambda is mutable so that it can move its reference into RunStatisticDownload. A copy left
  // in the closure would keep the window open after closeProgress and could release it on the
  // worker thread.
  StartStatisticThread([this, &aKind, aTreatAsOverflowed, form]() mutable {
    RunStatisticDownload(aKind, aTreatAsOverflowed, std::move(form));
  });
}

void TKavexDevice::RunStatisticDownload(const TDownloadKind& aKind, bool aTreatAsOverflowed,
                                        std::shared_ptr<IProgressForm> aForm) {
  // The worker never waits for the main thread: what the window and the operator see is queued
  // there in order, so a main thread that joins the worker can never be waited for in turn.
  auto progressOf = [this, &aKind, &aForm](const TResourceString& aLabel) {
    // The label is loaded once per phase and not on every report. The closure refers to aForm
    // itself, so it sees the pointer empty once closeProgress has moved it away, and the test for
    // null covers that.
    return [this, &aKind, &aForm, label = LoadResString(aLabel)](int aPercent) {
      // Cancellation works by exception: the throw passes through the download or parse method
      // that reported progress and lands in the catch below. Both the window's cancel and
      // StopStatisticOperation arrive here.
      if (FStatisticStop.load() || (aForm && aForm->Cancelled()))
        throw std::runtime_error(LoadResString(aKind.Cancelled));
      // The queued update holds a weak reference, so an update still waiting neither keeps the
      // window alive nor touches one that has gone.
      MainThread().Queue([form = std::weak_ptr<IProgressForm>(aForm), label, aPercent] {
        if (auto shown = form.lock()) shown->UpdateProgress(label, aPercent);
      });
    };
  };
  // Moves the worker's reference into the queue, so the window is released on the main thread and
  // after the updates queued before it. The closure is mutable because reset changes its own copy
  // of the pointer.
  auto closeProgress = [&aForm] { MainThread().Queue([form = std::move(aForm)]() mutable { form.reset(); }); };

  std::exception_ptr failure;
  try {
    TBytes data;
    const TProgressProcedure downloadProgress = progressOf(aKind.FirstLabel);
    // Set up before the first read, since a streaming class writes rows while it downloads. It
    // lives inside the try block, so an exception destroys it, and its rows with it, before the
    // failure is reported.
    TDownloadedRows rows(*this);
    uint64_t streamedLength = 0;
    // A class that streams its archive reads and parses it in slices here, rows and all.
    if (const std::optional<bool> streamed =
            aKind.Manual ? std::nullopt : StreamStatistic(aTreatAsOverflowed, downloadProgress, streamedLength)) {
      // The test above asks whether the optional holds a value, not whether that value is true. No
      // value means that the class does not stream and the other branch runs; a held false is a
      // failed download; true with a length of 0 is an empty archive.
      if (!*streamed) throw std::runtime_error(LoadResString(aKind.Failed));
      if (streamedLength == 0) throw std::runtime_error(LoadResString(aKind.Empty));
    } else {
      const bool downloaded = aKind.Manual ? DownloadStore(data, downloadProgress)
                                           : DownloadStatistic(data, aTreatAsOverflowed, downloadProgress);
      // Before any check, so that a partial download can be examined.
      if (FindCmdLineSwitch("dumpstatistic")) DumpStatistic(data);
      // Failure is tested before emptiness, so a broken connection that delivered no bytes is
      // reported as an error and not as an empty memory.
      if (!downloaded) throw std::runtime_error(LoadResString(aKind.Failed));
      if (data.empty()) throw std::runtime_error(LoadResString(aKind.Empty));
      const TProgressProcedure parseProgress = progressOf(aKind.ParseLabel);
      // Switches the window to the parsing label at once, and gives a cancellation made at the end
      // of the download a chance to act before the parse starts.
      parseProgress(0);
      const bool parsed = aKind.Manual ? ParseStore(data, parseProgress) : ParseStatistic(data, parseProgress);
      if (!parsed) throw std::runtime_error(LoadResString(aKind.ParseFailed));
    }
    // Reached after a complete parse, or after a complete stream. There is no progress report from
    // here on, so a cancel no longer has any effect.
    rows.Commit();
  } catch (const std::exception&) {
    // Only stored here and shown after the catch block has ended, for the reason given at
    // ShowExceptionOnMainThread.
    failure = std::current_exception();
  }
  if (failure) {
    // Queued ahead of the exception, so the progress window is gone before the message appears.
    closeProgress();
    ShowExceptionOnMainThread(std::move(failure));
    return;
  }
  // The same order on success: the window closes first, then the success message and the clearing
  // offer follow.
  closeProgress();
  Downloaded(aKind);
}

void TKavexDevice::Downloaded(const TDownloadKind& aKind) {
  // The journal record is made on the worker thread, before the message is shown, so it does not
  // depend on the operator closing a dialog.
  if (Journal) {
    if (aKind.Manual)
      Journal->JournalDeviceStoreDownloaded(*this, LoggedUser().get());
    else
      Journal->JournalDeviceStatisticDownloaded(*this, LoggedUser().get());
  }
  // The closure uses this device later and on another thread, hence the variant that runs while
  // the device is alive and not a plain Queue. aKind may be held by reference because both kinds
  // are static objects.
  RunOnMainThreadWhileAlive([this, &aKind] {
    UserDialogs().ShowMessage(LoadResString(aKind.Succeeded));
    // The operator may now clear what was downloaded (and may answer No).
    if (aKind.Manual)
      ResetManualStatisticMenuItemOnClick();
    else
      ResetStatisticMenuItemOnClick();
  });
}

std::string TKavexDevice::DumpStatisticFileName() const {
  // The name is cleaned separately from the folder, because ValidFileName would also turn the
  // folder's slashes into "_".
  const std::string folder = IncludeTrailingPathDelimiter(UserAppDataFolder()) + "kavexmerovia/debug";
  // The time stamp goes down to the second, so dumps of one device normally get separate files.
  // Two within the same second share a name, and the later one replaces the earlier.
  const std::string name = Format("%s_%s_%s.raw", Name().c_str(), TechNumber().c_str(),
                                  FormatDateTime("ddmmyyyy-hhnnss", UnixMsToLocalDateTime(NowUnixMs())).c_str());
  return IncludeTrailingPathDelimiter(folder) + ValidFileName(name);
}

void TKavexDevice::DumpStatistic(const TBytes& aData) const {
  // An empty download leaves no file behind.
  if (aData.empty()) return;
  const std::string file = DumpStatisticFileName();
  // An output stream creates a file but not the folders on the way to it, so these are made first.
  ForceDirectories(file.substr(0, file.rfind('/')));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(aData.data()), static_cast<std::streamsize>(aData.size()));
  // The stream reports errors through its state and not by throwing. The test after flush catches
  // a file that could not be opened as well as a write that came up short. The exception ends the
  // running download or import, so with the switch given a failed dump also prevents the parse.
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// ---------------------------------------------------------------------------------------------
// Menu handlers

void TKavexDevice::RestoreStatisticMenuItemOnClick() {
  // The same path as the ordinary download, with the flag true to treat the archive as overflowed.
  RunGuarded([this] { DownloadAndParseStatistic(true); });
}

void TKavexDevice::DownloadStatisticMenuItemOnClick() {
  // RunGuarded covers what happens before the worker starts, such as the refusal of a second
  // download. Failures inside the worker reach the operator through ShowExceptionOnMainThread.
  RunGuarded([this] { DownloadAndParseStatistic(false); });
}

void TKavexDevice::DownloadManualStatisticMenuItemOnClick() {
  RunGuarded([this] { DownloadAndParseStore(); });
}

void TKavexDevice::SetWritePeriodMenuItemOnClick() {
  RunGuarded([this] { SetWritePeriod(); });
}

void TKavexDevice::SynchronizeDateTimeMenuItemOnClick() {
  RunGuarded([this] { SynchronizeDateTimeConfirmed(); });
}

void TKavexDevice::ResetStatisticMenuItemOnClick() {
  // Serves the menu and also the offer made after a successful automatic download, so both ask the
  // same confirmation.
  RunGuarded([this] { ResetStatisticConfirmed(); });
}

void TKavexDevice::ResetManualStatisticMenuItemOnClick() {
  RunGuarded([this] { ResetStoreConfirmed(); });
}

void TKavexDevice::SetWritePeriod() {
  IUserDialogs& dialogs = UserDialogs();
  uint32_t period = 0;
  // The current period is read first, so that the editor opens with the value the instrument has
  // now. If it cannot be read, nothing is offered for editing.
  if (!ReadStatisticPeriod(period)) throw std::runtime_error(LoadResString(SReadStatisticPeriodFailed));
  // Widened to 64 bits because InputTime edits an int64_t, and so that an entry above the 32-bit
  // range can be compared with the maximum before it is narrowed.
  int64_t value = period;
  const int64_t minimum = MinimalStatisticPeriod();
  if (!dialogs.InputTime(LoadResString(SStatisticPeriodCaption), LoadResString(SStatisticPeriodPrompt), value, minimum))
    return;
  // The minimum is applied again here, so the rule does not depend on how the dialog in use treats
  // low entries.
  value = std::max(value, minimum);
  // What the instrument's field cannot hold is limited in the open, never cut to its low bits.
  if (const int64_t maximum = MaximalStatisticPeriod(); value > maximum) {
    // With a maximum of 65535000 ms and an entry of 360000000 ms the operator reads 18:12:15,
    // 100:00:00 and 18:12:15. The warning comes before the write and offers no way back.
    dialogs.ShowWarning(LoadResStringFormat(SStatisticPeriodLimited,
                                            {FormatPeriod(maximum), FormatPeriod(value), FormatPeriod(maximum)}));
    value = maximum;
  }
  // The cast keeps the value as long as MaximalStatisticPeriod stays within 4294967295 ms, about
  // 49 days. An override must respect that bound.
  if (!WriteStatisticPeriod(static_cast<uint32_t>(value)))
    throw std::runtime_error(LoadResString(SWriteStatisticPeriodFailed));
  // Journal and message follow the successful write, so a failed one leaves no record of a change.
  if (Journal)
    Journal->JournalDeviceConfigurationChanged(*this, LoadResString(SStatisticPeriodJournalText), LoggedUser().get());
  dialogs.ShowMessage(LoadResString(SStatisticPeriodChanged));
}

void TKavexDevice::SynchronizeDateTimeConfirmed() {
  IUserDialogs& dialogs = UserDialogs();
  if (!dialogs.AskYesNo(LoadResString(SSynchronizeDateTimeConfirmation))) return;
  // Throws before the journal line, so a synchronization is recorded only when the instrument took
  // it.
  if (!SynchronizeDateTime()) throw std::runtime_error(LoadResString(SSynchronizationFailed));
  if (Journal)
    Journal->JournalDeviceConfigurationChanged(*this, LoadResString(SDateTimeSynchronizedJournalText),
                                               LoggedUser().get());
  dialogs.ShowMessage(LoadResString(SDateTimeSynchronized));
}

void TKavexDevice::ResetStatisticConfirmed() {
  IUserDialogs& dialogs = UserDialogs();
  // No is a normal answer here, especially when the question follows a download, and it leaves
  // both clock and memory untouched.
  if (!dialogs.AskYesNo(LoadResString(SResetStatisticConfirmation))) return;
  // The clock is set first: a new accumulation cycle starts from a right time, and a clock that
  // cannot be set leaves the memory as it is.
  if ((HasClock() && !SynchronizeDateTime()) || !ResetStatistic())
    throw std::runtime_error(LoadResString(SResetStatisticFailed));
  // Reached when the memory was cleared and, on a model with a clock, the clock was set before it.
  // A failure of either step gives the one error text above, so that text does not tell which step
  // failed.
  if (Journal)
    Journal->JournalDeviceConfigurationChanged(*this, LoadResString(SStatisticResetJournalText), LoggedUser().get());
  dialogs.ShowMessage(LoadResString(SStatisticReset));
}

void TKavexDevice::ResetStoreConfirmed() {
  IUserDialogs& dialogs = UserDialogs();
  // Clearing the manual statistic sets the clock too, where the model has one. A clock that cannot
  // be set stops the evaluation before ResetStore is called.
  if (!dialogs.AskYesNo(LoadResString(SResetStoreConfirmation))) return;
  // A model without a clock command clears without it.
  if ((HasClock() && !SynchronizeDateTime()) || !ResetStore())
    throw std::runtime_error(LoadResString(SResetStoreFailed));
  if (Journal)
    Journal->JournalDeviceConfigurationChanged(*this, LoadResString(SStoreResetJournalText), LoggedUser().get());
  dialogs.ShowMessage(LoadResString(SStoreReset));
}

// ---------------------------------------------------------------------------------------------
// SD-card import

namespace {

// A label with "%d" (and "%%") filled in.
std::string WithNumber(const TResourceString& aText, int aNumber) { return LoadResStringFormat(aText, {aNumber}); }

bool IsTechNumber(std::string_view aText) {
  // Exactly eight ASCII digits: "00012345" passes, "1234567" and "1234567A" do not. The plain
  // range comparison is independent of the locale and also takes bytes above 127, for which
  // isdigit on a negative char would be undefined.
  return aText.size() == 8 && std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tech number that accepts a card of any owner.
constexpr const char* kAnyOwner = "99999999";

}  // namespace

TMenuItem* TKavexDevice::CreateSDCardMenuItem() {
  // The handler keeps a pointer to this device, so the menu item must not outlive it.
  return AddMenuItem(
      DeviceAdditionalPopupMenu(), LoadResString(SReadStatisticFromSDCardMenuItem),
      [this] { ReadStatisticFromSDCardMenuItemOnClick(); }, 12);
}

void TKavexDevice::ReadStatisticFromSDCardMenuItemOnClick() {
  RunGuarded([this] { ReadStatisticFromSDCard(); });
}

void TKavexDevice::ReadStatisticFromSDCard() {
  // Finding the source and asking the questions happens here, before any thread starts; the worker
  // later gets nothing but a path. Each dialog that is cancelled or answered No to ownership ends
  // the method without a message.
  IUserDialogs& dialogs = UserDialogs();
  const std::vector<TRemovableDrive> drives = GetRemovableDrives();
  if (drives.empty()) throw std::runtime_error(LoadResString(SNoRemovableDrives));
  const std::string techNumber = TechNumber();
  int index = -1;
  // A drive labelled with this device's number is taken without asking. The loop does not stop at
  // the first match, so with two such drives the last one listed is used.
  for (size_t i = 0; i < drives.size(); ++i)
    if (drives[i].Label == techNumber) index = static_cast<int>(i);
  if (index < 0) {
    // The rows are built in the order of drives, so the chosen row number is directly an index
    // into it. The range is checked again after the dialog, before the index is used.
    std::vector<std::vector<std::string>> rows;
    for (const TRemovableDrive& drive : drives) rows.push_back({drive.Root, drive.Label});
    if (!dialogs.SelectStringGridRow(LoadResString(SSelectDrive),
                                     {LoadResString(SDriveColumn), LoadResString(SLabelColumn)}, rows, index) ||
        index < 0 || index >= static_cast<int>(drives.size()))
      return;
  }
  const TRemovableDrive& drive = drives[static_cast<size_t>(index)];
  auto confirmOwner = [&](const std::string& aOwner) {
    // The order of the tests decides whether the operator is asked: an own card or a device with
    // the any-owner number passes at once, and the question appears for a foreign card alone.
    return aOwner == techNumber || techNumber == kAnyOwner ||
           dialogs.AskYesNo(LoadResStringFormat(SSDCardOwnerQuestion, {aOwner, techNumber}));
  };
  const std::string root = IncludeTrailingPathDelimiter(drive.Root);

  if (drive.Label.empty()) {
    // A card read raw: its owner is in the first bytes of sector 0.
    uint8_t sector[512];
    // errno is read straight after the failed call, before another library call can change it.
    if (!ReadDrive(drive.Root, sizeof sector, sector, 0))
      throw std::runtime_error(LoadResStringFormat(SDriveReadFailed, {std::to_string(errno)}));
    // The eight bytes are copied with an explicit length, since a raw sector has no terminating
    // zero. They are checked as a tech number before they appear in any question.
    const std::string owner(reinterpret_cast<const char*>(sector), 8);
    if (!IsTechNumber(owner)) throw std::runtime_error(LoadResString(SDriveOwnerUnknown));
    if (!confirmOwner(owner)) return;
    // The drive's root goes on as the path here, where the other branches pass a file name.
    ReadAndParseStatistic(drive.Root);
    return;
  }

  namespace fs = std::filesystem;
  std::string file;
  // For a card labelled 12345678 the file looked for is 12345678.xls in its root. If it exists the
  // operator may take it or answer No, which clears the name and leads to the list below. If it
  // does not exist, no question is asked and the list follows directly.
  if (IsTechNumber(drive.Label)) {
    if (!confirmOwner(drive.Label)) return;
    file = root + drive.Label + ".xls";
    std::error_code error;
    if (fs::is_regular_file(file, error) && !dialogs.AskYesNo(LoadResString(SDownloadSinceLastConnection)))
      file.clear();
  }
  std::error_code error;
  if (file.empty() || !fs::is_regular_file(file, error)) {
    std::vector<std::string> names;
    // With an error code passed in, a root that cannot be opened gives an empty iteration and no
    // exception, so it ends in the message that there are no statistic files.
    // IsSDCardStatisticFile decides which names are offered.
    for (const auto& entry : fs::directory_iterator(root, error))
      if (entry.is_regular_file(error) && IsSDCardStatisticFile(entry.path().filename().string()))
        names.push_back(entry.path().filename().string());
    if (names.empty()) throw std::runtime_error(LoadResString(SNoStatisticFiles));
    // A directory is listed in no defined order. Sorting comes before the rows are built, so that
    // the chosen row number fits both lists.
    std::sort(names.begin(), names.end());
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : names) rows.push_back({name});
    // No row is preselected, and the same value fails the check below if the dialog returns
    // without setting a choice.
    int chosen = -1;
    if (!dialogs.SelectStringGridRow(LoadResString(SSelectStatisticFile), {LoadResString(SDataFileColumn)}, rows,
                                     chosen) ||
        chosen < 0 || chosen >= static_cast<int>(names.size()))
      return;
    file = root + names[static_cast<size_t>(chosen)];
  }
  ReadAndParseStatistic(file);
}

void TKavexDevice::ReadAndParseStatistic(const std::string& aPath) {
  // Checked before the window is created; StartStatisticThread repeats the check under its lock.
  if (StatisticOperationRunning()) throw std::runtime_error(LoadResString(SStatisticOperationRunning));
  std::shared_ptr<IProgressForm> form =
      UserDialogs().CreateProgressForm(Name(), WithNumber(SReadingSDCard, 0), -1, true);
  // The path is captured as a copy, because the caller's string is gone by the time the worker
  // reads it. The window reference is moved on, as in StartStatisticDownload.
  StartStatisticThread([this, aPath, form]() mutable { RunSDCardImport(aPath, std::move(form)); });
}

void TKavexDevice::RunSDCardImport(const std::string& aPath, std::shared_ptr<IProgressForm> aForm) {
  auto progressOf = [this, &aForm](const TResourceString& aLabel) {
    // The label is held by reference, which works because the texts passed in are namespace-scope
    // objects. It is formatted anew on each report, as the number is part of the text.
    return [this, &aForm, &aLabel](int aNumber) {
      if (FStatisticStop.load() || (aForm && aForm->Cancelled()))
        throw std::runtime_error(LoadResString(SSDCardCancelled));
      MainThread().Queue([form = std::weak_ptr<IProgressForm>(aForm), label = WithNumber(aLabel, aNumber)] {
        // The number is shown inside the label through UpdateIndicator, where the download from
        // the instrument moves a percentage through UpdateProgress.
        if (auto shown = form.lock()) shown->UpdateIndicator(label);
      });
    };
  };
  // The worker gives up its reference here, so the window is released on the main thread after the
  // updates already queued.
  auto closeProgress = [&aForm] { MainThread().Queue([form = std::move(aForm)]() mutable { form.reset(); }); };
  std::exception_ptr failure;
  try {
    TBytes data;
    const bool read = ReadSDCardStatistic(aPath, data, progressOf(SReadingSDCard));
    // Dumped before the checks, so that a partly read card can be examined as well.
    if (FindCmdLineSwitch("dumpstatistic")) DumpStatistic(data);
    if (!read) throw std::runtime_error(LoadResString(SSDCardReadFailed));
    if (data.empty()) throw std::runtime_error(LoadResString(SSDCardEmpty));
    const TProgressProcedure parseProgress = progressOf(SParsingSDCard);
    // Shows the parsing label with 0 % and checks for a cancellation made while the card was being
    // read.
    parseProgress(0);
    // Set up just before the parse, so the rows that ParseSDCardStatistic writes through
    // WriteToDatabaseDownload are held back until the parse has succeeded.
    TDownloadedRows rows(*this);
    if (!ParseSDCardStatistic(aPath, data, parseProgress)) throw std::runtime_error(LoadResString(SSDCardParseFailed));
    // A parse that fails or is cancelled never gets here, so the rows it had collected are dropped
    // with the collector.
    rows.Commit();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (failure) {
    closeProgress();
    ShowExceptionOnMainThread(std::move(failure));
    return;
  }
  closeProgress();
  // A separate kind of journal record tells an import from a card apart from a download out of the
  // instrument.
  if (Journal) Journal->JournalDeviceStatisticRead(*this, LoggedUser().get());
  // The card is not the instrument's memory: no clear offer follows.
  RunOnMainThreadWhileAlive([] { UserDialogs().ShowMessage(LoadResString(SSDCardSucceeded)); });
}

// The English twins of the instrument base's texts.
void RegisterKavexDeviceTexts() {
  // Each row is tied to its string by address and not by the Russian text. SDownloadingStatistic
  // and SDownloadingStore, which read the same in Russian, can therefore have different English
  // texts. The placeholders of a twin must match the original in number, type and order. The first
  // rows name menu texts that are defined outside the list at the top.
  AddEnglishResourceStrings({
      {&SRestoreStatisticMenuItem, "Scan and restore the device automatic statistics data"},
      {&SDownloadStatisticMenuItem, "Download the device automatic statistics data"},
      {&SDownloadManualStatisticMenuItem, "Download the device manually stored statistics data"},
      {&SSetWritePeriodMenuItem, "Set the device automatic statistics record period"},
      {&SSetWritePeriodRadioMenuItem, "Set the device automatic statistics record period (radio transmission period)"},
      {&SSynchronizeDateTimeMenuItem, "Synchronize the device datetime"},
      {&SResetStatisticMenuItem, "Clear the device automatic statistics"},
      {&SResetManualStatisticMenuItem, "Clear the device manually stored statistics"},
      {&SReadStatisticFromSDCardMenuItem, "Download the device automatic statistics from its SD card"},
      {&SStatisticLengthTooLarge, "The device reports %s bytes of statistics, but its memory holds at most %s bytes!"},
      {&SDownloadStatisticConfirmation, "Download automatic statistics data from the device internal memory?"},
      {&SDownloadStoreConfirmation, "Download manually stored statistics from the devices internal memory?"},
      {&SDownloadingStatistic, "Downloading statistics data..."},
      {&SDownloadingStore, "Downloading stored data..."},
      {&SParsingStatistic, "Parsing statistics data..."},
      {&SParsingStore, "Parsing stored data..."},
      {&SDownloadStatisticCancelled,
       "The downloading automatic statistics data process from device internal memory was interrupted by the user!"},
      {&SDownloadStoreCancelled,
       "The downloading manually stored statistics process from device internal memory was interrupted by the user!"},
      {&SDownloadStatisticFailed, "Error downloading automatic statistics data from the device internal memory!"},
      {&SDownloadStoreFailed, "Error downloading manually stored statistics from the device internal memory!"},
      {&SStatisticEmpty,
       "The device internal memory does not contain automatic statistics data! If the device has not been "
       "initialized after shipment or battery replacement, first set the desired recording period and synchronize "
       "the device internal clock!"},
      {&SStoreEmpty, "The device internal memory does not contain manually stored statistics!"},
      {&SParseStatisticFailed,
       "Error parsing device automatic statistics data, downloaded from the device internal memory!"},
      {&SParseStoreFailed,
       "Error parsing device manually stored statistics, downloaded from the device internal memory!"},
      {&SDownloadStatisticSucceeded,
       "Automatic statistics data from the device internal memory has been successfully downloaded"},
      {&SDownloadStoreSucceeded,
       "Manually stored statistics from the device internal memory has been successfully downloaded"},
      {&SSynchronizeDateTimeConfirmation,
       "Synchronize datetime in the device?\r\n Already recorded data will not be changed"},
      {&SResetStatisticConfirmation,
       "Clear the device automatic statistics internal memory?\r\nThe data accumulation cycle in the device will start "
       "over."},
      {&SResetStoreConfirmation, "Clear the device manually stored statistics internal memory?"},
      {&SReadStatisticPeriodFailed, "Error reading automatic statistics recording period!"},
      {&SWriteStatisticPeriodFailed, "Error writting automatic statistics recording period!"},
      {&SSynchronizationFailed, "Synchronization error!"},
      {&SResetStatisticFailed, "Error clearing the device automatic statistics internal memory!"},
      {&SResetStoreFailed, "Error clearing the device manually stored statistics internal memory!"},
      {&SStatisticPeriodJournalText, "the device automatic statistics recording period"},
      {&SDateTimeSynchronizedJournalText, "the device internal datetime synchronized"},
      {&SStatisticResetJournalText, "the device automatic statistics cleared"},
      {&SStoreResetJournalText, "the device manually stored statistics cleared"},
      {&SStatisticPeriodChanged, "Automatic statistics recording period was successfully changed"},
      {&SDateTimeSynchronized, "The datetime in the device has been successfully synchronized with the computer"},
      {&SStatisticReset, "The device automatic statistics internal memory was succesfully cleared"},
      {&SStoreReset, "The device manually stored statistics internal memory was succesfully cleared"},
      {&SStatisticPeriodCaption, "Automatic statistics recording period"},
      {&SStatisticPeriodPrompt, "Enter the period of recording automatic statistics to the device internal memory"},
      {&SStatisticPeriodLimited, "The device takes no recording period longer than %s: %s is written as %s"},
      {&SStatisticOperationRunning, "A download from the device is already running!"},
      {&SDeviceDatabaseNotOpen, "The device database is not open!"},
      {&SNoRemovableDrives, "No removable disks were found in the system!"},
      {&SDriveReadFailed, "Failed to read data from disk (%s)!"},
      {&SDriveOwnerUnknown, "Unable to determine device owner of data on the selected disk!"},
      {&SDownloadSinceLastConnection,
       "Download statistics since the last time the SD card was connected?\r\nClick \"No\" to select a file with "
       "data for a different time period."},
      {&SSelectStatisticFile, "Select a file with statistics"},
      {&SNoStatisticFiles, "No statistics files were found on the selected disk!"},
      {&SSDCardDeviceNotInTree,
       "The statistics on the SD card belong to the device with the technological number %s, but such a device is "
       "not present in this device tree form!"},
      {&SSDCardDeviceWithoutSDCard,
       "The statistics on the SD card belong to the device with the technological number %s, but such a device "
       "does not have the feature of writing statistics to the SD card!"},
      {&SSelectDrive, "Select the disk with the device data"},
      {&SDriveColumn, "Disk"},
      {&SLabelColumn, "Label"},
      {&SDataFileColumn, "Data file"},
      {&SSDCardOwnerQuestion,
       "The data on the SD card belongs to the device with the technological number %s. You are trying to upload "
       "it to the device with the technological number %s. Continue?"},
      {&SReadingSDCard, "Downloading statistics data (%d)..."},
      {&SParsingSDCard, "Parsing statistics data (%d %%)..."},
      {&SSDCardCancelled,
       "The process of downloading automatic statistics data from the SD card was interrupted by the user!"},
      {&SSDCardReadFailed, "Error downloading automatic statistics data from the SD card!"},
      {&SSDCardEmpty,
       "The SD card does not contain automatic statistics data! Make sure the SD card is good. If the device has not "
       "been initialized after shipment or battery replacement, first set the desired recording period and "
       "synchronize the device internal clock!"},
      {&SSDCardParseFailed, "Error parsing device automatic statistics data, downloaded from the SD card!"},
      {&SSDCardSucceeded, "Automatic statistics data from the SD card has been successfully downloaded"},
  });
}

}  // namespace km
