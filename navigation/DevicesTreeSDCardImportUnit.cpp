/*
 * Imports an instrument's statistics from a removable drive into a device of the given window. The
 * user's right and the window's access are asserted first, then the operator picks a drive, whose
 * label or first bytes give an eight-digit number. CardOwnerDevice turns that number into a
 * device, which is handed a path to read: the drive's root for an unlabelled card, one file for a
 * labelled card. Cancelling a picker returns quietly, while a refusal is thrown with a text from
 * the table here, written in Russian and given its English form at registration.
 */
#include "navigation/DevicesTreeSDCardImportUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/ConfigurationFolder.h"
#include "platform/RemovableDrive.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace km {

// Stands outside the unnamed namespace because the header declares it for other units; the
// messages below are used only here.
KM_RESOURCESTRING(SReadStatisticFromSDCardMenuItemText, "Прочитать статистику прибора с SD-карты");

namespace {

KM_RESOURCESTRING(SNoRemovableDrive, "В системе не обнаружено ни одного извлекаемого диска!");
KM_RESOURCESTRING(SSelectDriveCaption, "Выберите диск с данными прибора");
KM_RESOURCESTRING(SDriveColumn, "Диск");
KM_RESOURCESTRING(SLabelColumn, "Метка");
KM_RESOURCESTRING(SRawReadFailed, "Не удалось прочитать данные с диска (%d)!");
KM_RESOURCESTRING(SNoTechNumber, "Невозможно определить принадлежность данных на выбранном диске!");
KM_RESOURCESTRING(SDeviceNotInWindow,
                  "Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор "
                  "отсутствует в данном окне списка приборов!");
KM_RESOURCESTRING(SDeviceWithoutCard,
                  "Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор не "
                  "имеет функции записи статистики на SD-карту!");
KM_RESOURCESTRING(STakeRecentFile,
                  "Загрузить статистику с момента последнего подключения SD-карты?\r\nНажмите \"Нет\" для выбра "
                  "файла с данными за иной временной период.");
KM_RESOURCESTRING(SNoStatisticsFile, "На выбранном диске не обнаружено ни одного файла со статистикой!");
KM_RESOURCESTRING(SSelectFileCaption, "Выберите файл со статистикой");
KM_RESOURCESTRING(SDataFileColumn, "Файл данных");

// The ".xls" files of the card's root folder (not of its subfolders), by name.
std::vector<std::string> StatisticFileNames(const std::string& aRoot) {
  namespace fs = std::filesystem;
  // A folder that cannot be opened sets the error code and yields no entries, so the caller gets
  // an empty list and reports that no statistics file was found.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(aRoot, error)) {
    // Has its own error code so that an entry whose type cannot be read counts as not regular and
    // is skipped without throwing.
    std::error_code typeError;
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(typeError) && IsSDCardStatisticFile(name)) names.push_back(name);
  }
  // Directory iteration has no defined order; sorting gives the operator a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool IsCardTechNumber(std::string_view aText) {
  // The explicit range keeps the test independent of the locale and valid for bytes of any value,
  // which matters for text taken from a raw sector. "01234567" passes; "1234567" and "1234567 " do
  // not.
  return aText.size() == 8 && std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Looks the number up among the window's devices, then checks the type and the card function; a
// device of another type and one without a card get the same message. The local shared pointer
// ends on return, so the reference is good only while something else owns the device.
TKavexDevice& CardOwnerDevice(const TDevicesTreeFrame& aFrame, const std::string& aTechNumber) {
  const std::shared_ptr<TDevice> device = FindAttachedDeviceByTechNumber(aFrame, aTechNumber);
  if (!device) throw std::runtime_error(LoadResStringFormat(SDeviceNotInWindow, {aTechNumber}));
  auto* instrument = dynamic_cast<TKavexDevice*>(device.get());
  if (!instrument || !instrument->HasSDCard())
    throw std::runtime_error(LoadResStringFormat(SDeviceWithoutCard, {aTechNumber}));
  return *instrument;
}

void ReadStatisticFromSDCard(const TDevicesTreeFrame& aFrame) {
  AssertUserPermission(TUserPermission::upDeviceAdditionalActions);
  aFrame.AssertUserAccessible();
  const std::vector<TRemovableDrive> drives = GetRemovableDrives();
  if (drives.empty()) throw std::runtime_error(LoadResString(SNoRemovableDrive));
  IUserDialogs& dialogs = UserDialogs();
  std::vector<std::vector<std::string>> rows;
  // Rows are built in the order of the drives, so the row index chosen by the operator is also the
  // index into that list.
  for (const TRemovableDrive& drive : drives) rows.push_back({drive.Root, drive.Label});
  int index = -1;
  if (!dialogs.SelectStringGridRow(LoadResString(SSelectDriveCaption),
                                   {LoadResString(SDriveColumn), LoadResString(SLabelColumn)}, rows, index) ||
      index < 0 || index >= static_cast<int>(drives.size()))
    return;
  const TRemovableDrive& drive = drives[static_cast<size_t>(index)];

  if (drive.Label.empty()) {
    // An unlabelled card is read raw: its instrument wrote its number at the start.
    uint8_t sector[512];
    if (!ReadDrive(drive.Root, sizeof sector, sector, 0)) {
      // Taken at once, before loading and formatting the message can overwrite errno.
      const int error = errno;
      throw std::runtime_error(LoadResStringFormat(SRawReadFailed, {error}));
    }
    // Built from an explicit length because the sector holds no guaranteed terminator; a zero byte
    // among the eight simply fails the digit test.
    const std::string number(reinterpret_cast<const char*>(sector), 8);
    if (!IsCardTechNumber(number)) throw std::runtime_error(LoadResString(SNoTechNumber));
    CardOwnerDevice(aFrame, number).ReadAndParseStatistic(drive.Root);
    return;
  }

  // A label that is not a number is refused even when the raw sector would name an owner.
  if (!IsCardTechNumber(drive.Label)) throw std::runtime_error(LoadResString(SNoTechNumber));
  // The owner is settled before any question about files, so the operator does not choose a file
  // for a device that would be refused.
  TKavexDevice& device = CardOwnerDevice(aFrame, drive.Label);
  const std::string root = IncludeTrailingPathDelimiter(drive.Root);
  // The file offered first bears the card's own number: label 12345678 gives 12345678.xls in the
  // root.
  std::string file = root + drive.Label + ".xls";
  std::error_code error;
  // The question is asked only when that file exists. If it is missing or the operator answers No,
  // the list of the root's statistics files is shown instead.
  if (!std::filesystem::is_regular_file(file, error) || !dialogs.AskYesNo(LoadResString(STakeRecentFile))) {
    const std::vector<std::string> names = StatisticFileNames(root);
    if (names.empty()) throw std::runtime_error(LoadResString(SNoStatisticsFile));
    // The rows still hold the two-column drive list and must be emptied before they are reused
    // with one column.
    rows.clear();
    for (const std::string& name : names) rows.push_back({name});
    int chosen = -1;
    if (!dialogs.SelectStringGridRow(LoadResString(SSelectFileCaption), {LoadResString(SDataFileColumn)}, rows,
                                     chosen) ||
        chosen < 0 || chosen >= static_cast<int>(names.size()))
      return;
    file = root + names[static_cast<size_t>(chosen)];
  }
  device.ReadAndParseStatistic(file);
}

void RegisterDevicesTreeSDCardImportTexts() {
  // Each entry is keyed by the address of its string. The placeholders must match the Russian text
  // in kind and order, since the same arguments are formatted into either language.
  AddEnglishResourceStrings({
      {&SReadStatisticFromSDCardMenuItemText, "Download device statistics from a SD card"},
      {&SNoRemovableDrive, "No removable disks were found in the system!"},
      {&SSelectDriveCaption, "Select the disk with the device data"},
      {&SDriveColumn, "Disk"},
      {&SLabelColumn, "Label"},
      {&SRawReadFailed, "Failed to read data from disk (%d)!"},
      {&SNoTechNumber, "Unable to determine device owner of data on the selected disk!"},
      {&SDeviceNotInWindow,
       "The statistics on the SD card belong to the device with the technological number %s, but such a device is "
       "not present in this device tree form!"},
      {&SDeviceWithoutCard,
       "The statistics on the SD card belong to the device with the technological number %s, but such a device "
       "does not have the feature of writing statistics to the SD card!"},
      {&STakeRecentFile,
       "Download statistics since the last time the SD card was connected?\r\nClick \"No\" to select a file with "
       "data for a different time period."},
      {&SNoStatisticsFile, "No statistics files were found on the selected disk!"},
      {&SSelectFileCaption, "Select a file with statistics"},
      {&SDataFileColumn, "Data file"},
  });
}

}  // namespace km
