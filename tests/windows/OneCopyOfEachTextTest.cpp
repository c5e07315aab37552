// One copy of each text in the whole system: this program registers the texts of every library
// (the desktop program's and the service's alike), so no two registered texts may read alike in
// Russian and have the same English twin. A second copy is one more place to forget the twin, as
// the instruments' own copies of "Канал 1" did, and texts renamed apart to compile in one batch
// are such copies.
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace km {
namespace {

using TLanguage = TLanguageManager::TLanguage;

// One row of the table below: the two wordings together are the key, and Count is what the test
// expects for that key. The pointers lead to string literals, which live as long as the program,
// so the rows own nothing and need no clean-up. The test compares the characters, not the
// pointers, so a row has to repeat a registered text exactly, its "\r\n", "%s" and closing
// punctuation included.
struct TKnownCopies {
  // The text as the resource string holds it in its Text. Spelling and letter case count:
  // "Активен" and "НЕАКТИВЕН" are separate rows, and so are "Относительное время" and
  // "относительное время".
  const char* Russian;
  // The twin as the language manager returns it for English. It belongs to the key because one
  // Russian word may rightly have two meanings: a second "Высокая" whose twin was "Tall" would be
  // counted apart from the "High" of this table and would need no row.
  const char* English;
  // The exact number of registered texts with this pair, not an upper limit. "Порт" / "Port"
  // stands at 10, so both an eleventh copy and a fold down to nine fail until the number agrees
  // again. A row is useful from 2 up, since a pair without a row is already allowed once.
  int Count;
};

// The copies the libraries above the instruments held when this check first covered them, each
// with its count. Each is to go into one home the dialogs or windows share: a fold lowers its count
// here (an entry at one goes), and a new copy of any text fails.
const TKnownCopies kKnownCopies[] = {
    {"<параметр не найден!>", "<parameter not found!>", 2},
    {"DPToMGM3(°C, °Cтр) - конвертирует значение относительной влажности в миллиграммы на кубический метр.",
     "DPToMGM3(°C, °Cdp) - converts relative humidity to milligrams per cubic meter.", 2},
    {"DPToPPM(°C, °Cтр) - конвертирует значение градусов точки росы в миллионные доли;",
     "DPToPPM(°C, °Cdp) - converts dew point values to parts per million;", 2},
    {"DPToRHum(°C, °Cтр) - конвертирует значение градусов точки росы в проценты относительной влажности;",
     "DPToRHum(°C, °Cdp) - converts dew point values to percent relative humidity;", 2},
    {"IP-адрес", "IP-address", 2},
    {"IP-адрес/имя хоста", "IP-address/hostname", 4},
    {"Max(A, B) - возвращает максимальный аргумент (возможно каскадное использование);",
     "Max(A, B) - returns the maximum argument (cascading is possible);", 2},
    {"Min(A, B) - возвращает минимальный аргумент (возможно каскадное использование);",
     "Min(A, B) - returns the minimum argument (cascading is possible);", 2},
    {"RHumToDP(°C, %) - конвертирует значение процентов относительной влажности в градусы точки росы;",
     "RHumToDP(°C, %) - converts the relative humidity percentage value to dew point;", 2},
    {"RHumToGM3(°C, %) - конвертирует значение процентов относительной влажности в граммы на кубический метр;",
     "RHumToGM3(°C, %) - converts the relative humidity percentage value to grams per cubic meter;", 2},
    {"Адрес", "Address", 3},
    {"Адрес электронной почты", "Email address", 2},
    {"Активен", "Active", 6},
    {"База данных программы не содержит измерений за выбранный период!\r\nЕсли вы только подключили прибор к "
     "компьютеру, загрузите накопленную им статистику в программу, а также проверьте настройки записи в БД результата "
     "опроса прибора в реальном времени.",
     "The database does not contain measurements for the selected period!\r\nIf you have just connected the device to "
     "your computer, download its accumulated measurements to the program and check the settings for writting the "
     "device real-time polling results to the database.",
     2},
    {"Ближайшее событие", "Upcoming event", 2},
    {"В десятичном формате", "Decimal format", 2},
    {"В системе не обнаружено ни одного извлекаемого диска!", "No removable disks were found in the system!", 2},
    {"Введите название канала", "Enter new channel name", 2},
    {"Восьмизначный номер с наклейки со штрихкодом", "Eight-digit number from the barcode sticker", 4},
    {"Вперёд", "Next", 2},
    {"Временной период", "Time period", 2},
    {"Время начала периода", "Period start time", 2},
    {"Время окончания периода", "Period end time", 2},
    {"Выберите диск с данными прибора", "Select the disk with the device data", 2},
    {"Выберите файл со статистикой", "Select a file with statistics", 2},
    {"Высокая", "High", 2},
    {"Высота", "Height", 2},
    {"Вычисляемое представление", "Calculated view", 2},
    {"Границы по оси Y", "Y-axis boundaries", 2},
    {"График", "Chart", 3},
    {"Данные", "Data", 2},
    {"Дата начала периода", "Period start date", 2},
    {"Дата окончания периода", "Period end date", 2},
    {"Дата/время", "Datetime", 2},
    {"Десятичный разделитель - точка (.).", "The decimal separator is a period (.).", 2},
    {"Диск", "Disk", 2},
    {"Добавить переменную", "Add variable", 2},
    {"Добавить элемент мониторинга", "Add monitoring element", 2},
    {"Журнал событий", "Event journal", 3},
    {"Завершить", "Done", 2},
    {"Загруженные из внутренней памяти прибора (автоматическая статистика)",
     "Downloaded from device memory (automatic archive)", 2},
    {"Загруженные из внутренней памяти прибора (ручная статистика)", "Downloaded from device memory (manual archive)",
     2},
    {"Загрузить статистику с момента последнего подключения SD-карты?\r\nНажмите \"Нет\" для выбра файла с данными за "
     "иной временной период.",
     "Download statistics since the last time the SD card was connected?\r\nClick \"No\" to select a file with data "
     "for a different time period.",
     2},
    {"Задать общие настройки", "Set common settings", 2},
    {"Имя пользователя", "Username", 2},
    {"Комментарий", "Comment", 3},
    {"Конфигурация Wi-Fi", "Wi-Fi configuration", 2},
    {"Максимум", "Maximum", 3},
    {"Метка", "Label", 2},
    {"Минимум", "Minimum", 3},
    {"Мониторинг", "Monitoring", 2},
    {"НЕАКТИВЕН", "INACTIVE", 2},
    {"На выбранном диске не обнаружено ни одного файла со статистикой!",
     "No statistics files were found on the selected disk!", 2},
    {"Назад", "Back", 2},
    {"Настройки", "Settings", 5},
    {"Настройки OPC", "OPC settings", 2},
    {"Настройки вычисления", "Calculation settings", 2},
    {"Настройки вычисляемого представления", "Calculated view settings", 2},
    {"Настройки вычисляемых представлений", "Calculated views settings", 2},
    {"Настройки вычитывания", "Read settings", 2},
    {"Невозможно определить принадлежность данных на выбранном диске!",
     "Unable to determine device owner of data on the selected disk!", 2},
    {"Некорректный JSON!", "Invalid JSON!", 2},
    {"Неправильный формат телефонного номера!", "Invalid phone number format!", 2},
    {"Низкая", "Low", 2},
    {"О программе", "About XMV", 2},
    {"Обновить", "Update", 2},
    {"Обозначение", "Designation", 3},
    {"Общая информация о пересчёте:", "General information about the calculation:", 2},
    {"Общие настройки", "Common settings", 5},
    {"Оповещения", "Notifications", 2},
    {"Опрос прибора от %s", "Device polled at %s", 2},
    {"Остановить опрос всех приборов", "Stop polling all devices", 2},
    {"Отмена", "Cancel", 5},
    {"Относительное время", "Relative time", 2},
    {"Отсутствует", "None", 2},
    {"Параметр", "Parameter", 5},
    {"Пароль", "Password", 5},
    {"Переменные", "Variables", 2},
    {"Переместить вверх", "Move up", 2},
    {"Переместить вниз", "Move down", 2},
    {"Период скользящего окна: %s", "Sliding frame period: %s", 2},
    {"Поддерживаемые операции и операторы: сложение (+), вычитание (-), умножение (*), деление (/).",
     "Supported operations and operators: addition (+), subtraction (-), multiplication (*), division (/).", 2},
    {"Поиск приборов", "Device search", 2},
    {"Показать пароль", "Show password", 2},
    {"Получатели", "Recipients", 3},
    {"Полученные в результате опроса прибора в реальном времени", "Received from real time polls", 2},
    {"Пользователи и права", "Users and permissions", 2},
    {"Пользователь", "User", 4},
    {"Помощь", "Help", 3},
    {"Порт", "Port", 10},
    {"Порядок линий", "Series order", 2},
    {"Превышение", "Above", 2},
    {"Пренижение", "Below", 2},
    {"Прибор", "Device", 6},
    {"Прибор с таким IP-адресом/хостом уже существует", "A device with this IP-address/hostname already exists", 2},
    {"Прибор с таким технологическим номером уже существует", "A device with this technology number already exists", 4},
    {"Приборы на связи", "Devices on air", 2},
    {"Разбивка данных", "Data chunk", 2},
    {"Разрядность", "Precision", 2},
    {"Расписание", "Schedule", 3},
    {"Свернуть дерево приборов", "Fold device tree", 2},
    {"Сводка", "Summary", 3},
    {"Сигнал", "Signal", 2},
    {"Скорость связи", "Baud rate", 2},
    {"Сохранить в формате PDF", "Save as PDF", 3},
    {"Список устройств", "Device tree", 2},
    {"Средняя", "Medium", 2},
    {"Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор не имеет функции записи "
     "статистики на SD-карту!",
     "The statistics on the SD card belong to the device with the technological number %s, but such a device does not "
     "have the feature of writing statistics to the SD card!",
     2},
    {"Статистика на SD-карте принадлежит прибору с технологическим номером %s, но такой прибор отсутствует в данном "
     "окне списка приборов!",
     "The statistics on the SD card belong to the device with the technological number %s, but such a device is not "
     "present in this device tree form!",
     2},
    {"Таблица", "Grid", 3},
    {"Тех. номер", "Tech. number", 2},
    {"Технологический номер", "Technological number", 5},
    {"Тип данных", "Data type", 2},
    {"Удалить переменную", "Delete variable", 2},
    {"Удалить переменную %s?", "Delete variable %s?", 2},
    {"Файл данных", "Data file", 2},
    {"Файлы документов PDF|*.pdf", "PDF files|*.pdf", 3},
    {"Фоновое изображение", "Background image", 2},
    {"Формула", "Formula", 2},
    {"Функции общего назначения:", "General purpose functions:", 2},
    {"Функции пересчёта единиц измерения влажности:", "Humidity units conversion functions:", 2},
    {"Функции расчёта значений давления:", "Pressure values calculation functions:", 2},
    {"Функции расчёта температурных значений:", "Temperature values calculation functions:", 2},
    {"Число с плавающей точкой", "Floating point number", 2},
    {"Ширина", "Width", 2},
    {"нет данных за выбранный период %s - %s", "no data for the selected period %s - %s", 2},
    {"относительное время", "relative time", 2},
    {"отчёт сформирован пользователем %s %s", "report created by user %s %s", 3},
    {"ошибки", "errors", 2},
    {"период скользящего окна", "sliding frame period", 2},
    {"предупреждения", "warnings", 2},
    {"режим автообновления", "autoupdate mode", 2},
    {"текстовый элемент мониторинга", "text monitoring element", 2},
};

// Counts the registered texts by pair, then compares in both directions: the registered pairs
// against the table, and the table against what is registered. The checks are EXPECT ones, so a
// single run reports all the pairs that differ instead of stopping at the first.
TEST(OneCopyOfEachText, NoTwoRegisteredTextsReadAlikeInBothLanguages) {
  // How often each pair occurs. Operator [] starts a new pair at zero, so the first text with it
  // brings the count to 1 and a copy to 2. The map is ordered, which gives the failures the same
  // order in each run.
  std::map<std::pair<std::string, std::string>, int> copies;
  // An entry stands for one registered text object with its English wording, not for one wording,
  // and that is what lets two texts that read alike show up as two. The result is kept in a
  // variable because its size is checked at the end as well.
  const auto texts = TLanguageManager::GetInstance().ResourceStringTranslations(TLanguage::English);
  // The wording is copied into a std::string, which must not be built from a null pointer, so a
  // text with a null Text is left out of the counts. It still adds to texts.size() in the last
  // check.
  for (const auto& [text, english] : texts)
    if (text->Text) ++copies[{text->Text, english}];
  // The table again, under the same kind of key as the counts, so that looking up a pair compares
  // the contents of both strings.
  std::map<std::pair<std::string, std::string>, int> known;
  // The count is assigned, not added: were a pair listed in two rows, the later row would win and
  // the earlier one would have no effect. Keep one row for a pair.
  for (const TKnownCopies& copy : kKnownCopies) known[{copy.Russian, copy.English}] = copy.Count;
  // Goes through what is registered rather than through the table, so a new copy of a text nobody
  // has listed is found too.
  for (const auto& [pair, count] : copies) {
    // Uses find and not operator [], which would insert the missing pair with a count of 0. The
    // pair would then be allowed no times instead of once, and the loop over the table below would
    // meet entries the table does not have.
    const auto listed = known.find(pair);
    // A pair without a row may occur once, a listed one exactly as often as its row says. "График"
    // / "Chart" gives 3; a text registered in one place and not listed gives 1.
    const int allowed = listed == known.end() ? 1 : listed->second;
    // Equality makes the table shrink along with the copies: with "Адрес" at 3, a count of 4
    // prints the advice to use the shared text, and a count of 2 the advice to lower the number. A
    // count of 0 cannot come up here, because a pair enters the map when its first text is
    // counted.
    EXPECT_EQ(count, allowed) << "\"" << pair.first << "\" / \"" << pair.second << "\": "
                              << (count > allowed ? "a copy: take the text from its one home"
                                                  : "copies were folded: lower the known count (an entry at one goes)");
  }
  // The opposite direction, for pairs the loop above cannot see: when the last copy of a listed
  // text is removed or reworded, in either language, its row matches nothing and has to go. The
  // count itself was compared above, so here it is enough that the pair exists.
  for (const auto& [pair, count] : known)
    EXPECT_TRUE(copies.count(pair)) << "\"" << pair.first << "\" / \"" << pair.second << "\" is no longer registered";
  // Every library's texts, the Qt ones and the service's among them, not the lower libraries' only.
  EXPECT_GT(texts.size(), 2000u);
}

}  // namespace
}  // namespace km
