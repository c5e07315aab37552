// Every image list as a labelled contact sheet, in both languages: each index with its picture at
// 16 x 16 and enlarged, and the commands, marks and windows that show it, read from the program's
// own tables where it has them (main menu, status bar, device menus, devices-tree node menus).
// The sheets are saved as <build>/pictures/image-lists/<list>-<ru|en>.png for review; the test
// fails when a command shows an index that holds no picture.
#include "ShellTestSupport.h"

#include "base/LanguageManagerUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "navigation/DevicesTreeNodeMenusUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/StatusBarUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace km {
namespace {

using TUses = std::map<int, std::set<std::string>>;
using TLanguage = TLanguageManager::TLanguage;

// A use the program names by index but keeps in no table a test can read: Russian, English.
struct TFixedUse {
  // Position in the one image list that the calling function describes; the same number in another
  // list is another picture.
  int Index;
  const char* Russian;
  const char* English;
};

// The language is asked for at each call and not kept, so the same use functions give Russian or
// English texts depending on the last switch.
bool English() { return TLanguageManager::GetInstance().Language() == TLanguage::English; }

// Several texts may fall on one index: the map makes the entry at its first use, and the set keeps
// the texts sorted and drops repeats. Only the current language's text is stored, so a map built
// before a switch keeps the old language.
void AddFixed(TUses& aUses, std::initializer_list<TFixedUse> aFixed) {
  for (const TFixedUse& use : aFixed) aUses[use.Index].insert(English() ? use.English : use.Russian);
}

// Three sources meet in one map: the main menu with its submenus, the status bar's marks, and a
// short fixed list for what neither of them names.
TUses CommonUses() {
  TUses uses;
  // This vector is the function's own, as submenu items are appended to it below.
  std::vector<TMainMenuCommand> rows = MainMenuCommands();
  // Flattens the menu tree in place. Appended items are visited later by the same loop, so
  // submenus of submenus are reached too. It goes by index and reads the size anew each time
  // because push_back may move the rows, which would leave an iterator or a reference dangling.
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].Items)
      for (TMainMenuCommand& item : rows[i].Items()) rows.push_back(std::move(item));
  // A negative index means a command without a picture. A text kept as a resource is loaded in the
  // current language; a literal is the same in both.
  for (const TMainMenuCommand& row : rows)
    if (row.ImageIndex >= 0) uses[row.ImageIndex].insert(row.Text ? LoadResString(*row.Text) : row.Literal);
  // Every mark of the status bar, as it shows while its thing is under way.
  TStatusBarState state;
  state.Email = state.Sound = state.SMS = state.Telegram = state.Viber = state.Autobackup = 1;
  state.OPCServerObjects = 1;
  state.UnviewedWarnings = state.UnviewedErrors = true;
  // Two passes, with no task and with one, collect both looks of the three servers' marks. The
  // other state stays as set above, and a text that comes out the same in both passes is stored
  // once.
  for (int tasks : {0, 1}) {
    state.WebServer = {true, 8077, tasks};
    state.TCPServer = {true, 15445, tasks};
    state.PushedJSONServer = {true, 16445, tasks};
    // Held in a local because the loop below takes the addresses of its marks, which must stay
    // valid until the pass ends.
    const TStatusBarContent content = StatusBarContent(state);
    for (const TStatusMark* mark :
         {&content.Email, &content.Sound, &content.SMS, &content.Telegram, &content.Viber, &content.Autobackup,
          &content.WebServer, &content.TCPServer, &content.PushedJSONServer, &content.OPCServer,
          &content.JournalWarning, &content.JournalError})
      if (mark->ImageIndex >= 0)
        uses[mark->ImageIndex].insert((English() ? "status bar: " : "строка состояния: ") + mark->Hint +
                                      (mark->Busy ? (English() ? " (busy)" : " (занят)") : ""));
  }
  // These add to what the tables gave and replace nothing: if a menu command also shows index 5,
  // both texts stand in that row of the sheet.
  AddFixed(uses, {{1, "логотип PDF-отчётов и веб-страниц", "logo of the PDF exports and web pages"},
                  {35, "крестик закрытия вкладки", "close cross of a tab"},
                  {5, "мониторинг: сохранить изображение", "monitoring: save the picture"}});
  return uses;
}

// Walks the menu depth first and ends at items that have none of their own. The menu passed in is
// not recorded itself, only what lies below it.
void AddMenu(TUses& aUses, const TMenuItem& aMenu) {
  for (const auto& item : aMenu.Items) {
    // The test covers only the item's own text. The descent that follows is unconditional, so a
    // submenu whose title has no picture is still searched.
    if (!item->IsSeparator() && item->ImageIndex >= 0) aUses[item->ImageIndex].insert(item->Text);
    AddMenu(aUses, *item);
  }
}

// The menus belong to device objects and not to a static table, so one device of every class is
// created just to read them.
TUses DeviceMenuUses() {
  TUses uses;
  for (const TDeviceClass* deviceClass : DeviceClasses()) {
    // The device lives until both its menus are read. The texts are copied into the sets, so
    // nothing refers to it afterwards.
    const std::unique_ptr<TDevice> device = deviceClass->Create();
    AddMenu(uses, device->DeviceControlPopupMenu());
    AddMenu(uses, device->DeviceAdditionalPopupMenu());
  }
  return uses;
}

TUses DevicesTreeUses() {
  TUses uses;
  // The three node menus are walked through pointers, without copying them. An item without a text
  // is skipped because the resource is loaded through that pointer.
  for (const auto* items : {&DevicePopupMenuItems(), &ChannelPopupMenuItems(), &ParameterPopupMenuItems()})
    for (const TNodeMenuItem& item : *items)
      if (!item.IsSeparator() && item.ImageIndex >= 0 && item.Text)
        uses[item.ImageIndex].insert(LoadResString(*item.Text));
  // Pictures that the tree and its buttons show outside the node menus. An index with no row here,
  // such as 10, has the uses found in the menus above, or a dash on the sheet.
  AddFixed(uses, {{0, "корень дерева «Все приборы»", "root node \"All devices\""},
                  {1, "кнопка: запустить опрос", "button: start polling"},
                  {2, "кнопка: остановить опрос", "button: stop polling"},
                  {3, "кнопка: развернуть дерево", "button: unfold the tree"},
                  {4, "кнопка: свернуть дерево", "button: fold the tree"},
                  {5, "кнопка: добавить прибор", "button: add a device"},
                  {6, "узел прибора, не опрашивается", "device node, not polled"},
                  {7, "узел канала, не опрашивается", "channel node, not polled"},
                  {8, "узел измеряемого параметра, не опрашивается", "measured parameter node, not polled"},
                  {9, "подменю настроек; мониторинг: настройки", "settings submenus; monitoring: settings"},
                  {18, "состояние: данные в порядке", "state: data good"},
                  {19, "состояние: идёт опрос", "state: poll in progress"},
                  {20, "состояние: ошибка объекта", "state: the object reports an error"},
                  {21, "состояние: нет данных", "state: no data"},
                  {22, "значок: активные пороги", "badge: active thresholds"},
                  {23, "состояние: нарушен порог низкой значимости", "state: low threshold violated"},
                  {24, "состояние: нарушен порог средней значимости", "state: medium threshold violated"},
                  {25, "состояние: нарушен порог высокой значимости", "state: high threshold violated"},
                  {27, "узел вычисляемого параметра, не опрашивается", "calculated parameter node, not polled"},
                  {29, "значок: активные оповещения", "badge: active notifications"},
                  {31, "состояние: данные устарели", "state: data outdated"},
                  {34, "значок: экспорт на MQTT-брокер", "badge: MQTT export"},
                  {36, "пункты «Информация» узлов", "the nodes' Information items"},
                  {37, "меню корня: статистика с SD-карты", "root menu: statistics from an SD card"},
                  {40, "кнопка: добавить удалённые приборы", "button: add remote devices"},
                  {42, "кнопка: помощь по копированию приборов", "button: copy-and-paste help"}});
  return uses;
}

// Everything here is written by hand. When the chart window gives a command another index, this
// list must follow: the test notices an index without a picture, but not a text beside the wrong
// one.
TUses ChartUses() {
  TUses uses;
  AddFixed(uses, {{2, "добавить линию", "add series"},
                  {3, "удалить линию", "remove series"},
                  {4, "параметр (меню добавления и удаления)", "parameter (add and remove menus)"},
                  {5, "вычисляемое представление (меню)", "calculated view (menus)"},
                  {6, "построить график из архивных значений", "update statistics chart"},
                  {12, "настройки", "settings"},
                  {13, "сохранить график", "save chart"},
                  {14, "режим автообновления", "autoupdate mode"},
                  {15, "цвета линий", "series colors"},
                  {16, "предыдущий период", "previous data frame"},
                  {17, "следующий период", "next data frame"},
                  {18, "автоматический отчёт", "automatic report"},
                  {19, "настройки вычисляемых представлений", "calculated views settings"},
                  {20, "порядок линий", "series order"}});
  return uses;
}

TUses StatisticTableUses() {
  TUses uses;
  // The list starts at 2, so the sheet shows indices 0 and 1 with a dash in place of uses.
  AddFixed(uses, {{2, "добавить столбец / элемент", "add column / item"},
                  {3, "сохранить", "save"},
                  {4, "настройки", "settings"},
                  {5, "параметр (списки и меню)", "parameter (lists and menus)"},
                  {6, "строка из автоматической статистики прибора (AS)", "row from automatic statistics (AS)"},
                  {7, "строка текущего опроса (RT)", "row of the live poll (RT)"},
                  {8, "видимость столбцов", "columns visibility"},
                  {9, "журнал: фильтр", "journal: filter"},
                  {10, "журнал: предупреждение (!)", "journal: warning (!)"},
                  {11, "журнал: ошибка (!!!)", "journal: error (!!!)"},
                  {12, "обновить", "update"},
                  {13, "автоматический отчёт", "automatic report"},
                  {14, "удалить столбец / элемент", "remove column / item"},
                  {15, "вычисляемое представление; их настройки", "calculated view; views settings"},
                  {16, "порядок", "order"},
                  {17, "строка из ручной статистики прибора (MS)", "row from manual statistics (MS)"},
                  {18, "режим автообновления", "autoupdate mode"}});
  return uses;
}

TUses TabMenuUses() {
  TUses uses;
  AddFixed(uses, {{0, "Переименовать окно/вкладку", "Rename form/window"},
                  {1, "Отсоединить от главного окна", "Detach from the main window"},
                  {2, "Переместить вкладку влево", "Move tab left"},
                  {3, "Переместить вкладку вправо", "Move tab right"},
                  {4, "Удалить окно", "Delete form"},
                  {5, "Сохранить настройки окна", "Save form configuration"}});
  return uses;
}

// The monitoring window's own list: its three help buttons, by their hints.
TUses MonitoringUses() {
  TUses uses;
  AddFixed(uses, {{0, "Перемещение элементов мониторинга", "Moving monitoring elements"},
                  {1, "Измение размера элементов мониторинга", "Resizing monitoring elements"},
                  {2, "Копирование элементов мониторинга", "Copying and pasting monitoring elements "}});
  return uses;
}

// Whether the picture shows anything.
bool Visible(const QPixmap& aPicture) {
  // A fixed format with an alpha channel lets each pixel be read the same way, whatever the pixmap
  // held. A null pixmap gives an image of height 0, so the loops do not run and the answer is
  // false.
  const QImage image = aPicture.toImage().convertToFormat(QImage::Format_ARGB32);
  // Alpha runs from 0 to 255 and one pixel above 64 is enough, so a picture made only of faint
  // traces, about a quarter opaque or less, counts as empty.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 64) return true;
  return false;
}

// One row per index: the number, the picture at 16 x 16 on light and dark ground, enlarged 3
// times, and its uses.
QImage Sheet(const std::string& aTitle, const TImageList& aList, const TUses& aUses) {
  constexpr int kRow = 52, kWidth = 1400, kText = 200;
  // The height follows the list: 40 for the title and 52 for each index, so 6 pictures give 352
  // and 46 give 2432.
  QImage sheet(kWidth, 40 + kRow * aList.Count(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels until it is filled.
  sheet.fill(Qt::white);
  // Declared after the sheet and so destroyed before it, as a painter must not outlive the image
  // it draws on.
  QPainter painter(&sheet);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(10, 26, QString::fromStdString(aTitle));
  // The painter keeps its own copy of the font, so the change has to be set again to take effect.
  font.setBold(false);
  painter.setFont(font);
  // Measures the plain font, the one the uses are drawn in, not the bold one of the title.
  const QFontMetrics metrics(font);
  for (int index = 0; index < aList.Count(); ++index) {
    // Row 3, for example, starts at 40 + 3 * 52 = 196.
    const int top = 40 + index * kRow;
    if (index % 2) painter.fillRect(0, top, kWidth, kRow, QColor(0xF2, 0xF4, 0xF8));
    // Larger pictures, such as the 64 x 64 logo, are brought down to menu size; one that is not
    // square keeps its proportions, 32 x 16 becoming 16 x 8.
    const QPixmap picture = ImageListPixmap(aList, index).scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawText(10, top + 30, QString::number(index));
    painter.drawPixmap(50, top + 18, picture);
    // The dark square is 24 wide, which leaves a margin of 4 around the picture drawn at 78.
    painter.fillRect(74, top + 14, 24, 24, QColor(0x30, 0x36, 0x40));
    painter.drawPixmap(78, top + 18, picture);
    // Enlarged from the picture already scaled to 16 x 16, so it shows the pixels of the small
    // size and no finer detail of the source.
    painter.drawImage(QRect(110, top + 2, 48, 48), picture.toImage());
    QStringList uses;
    // The map is const, and a lookup by find adds no entry for an unused index.
    auto found = aUses.find(index);
    if (found != aUses.end())
      for (const std::string& use : found->second) uses << QString::fromStdString(use);
    const QString text = uses.isEmpty() ? QStringLiteral("—") : uses.join("; ");
    // The box is 1400 - 200 - 10 = 1190 wide and 48 high. The text is cut with an ellipsis at 2 *
    // 1180 = 2360, about two wrapped lines, so long lists of uses do not run on into the next row.
    painter.drawText(QRect(kText, top + 2, kWidth - kText - 10, kRow - 4), Qt::AlignVCenter | Qt::TextWordWrap,
                     metrics.elidedText(text, Qt::ElideRight, 2 * (kWidth - kText - 20)));
  }
  return sheet;
}

TEST(ImageListSheets, EveryListLookedAtInBothLanguages) {
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/image-lists";
  // Saving a picture does not create its folder; one left by an earlier run is no error.
  std::filesystem::create_directories(folder);
  const TImagesDataModule& images = TImagesDataModule::Instance();
  struct TSheet {
    const char* Name;
    // A reference, not a copy, so that a list can be recognised below by its address.
    const TImageList& List;
    // A function and not a ready map, because the texts must be built anew after each switch of
    // language.
    TUses (*Uses)();
  };
  // The names become file names. Three of the lists are all called "ImageList", so theirs carry
  // the window's name to keep one sheet from overwriting another.
  const TSheet sheets[] = {
      {"CommonImageList", images.CommonImageList(), CommonUses},
      {"DeviceMenuImageList", images.DeviceMenuImageList(), DeviceMenuUses},
      {"DevicesTreeImageList", images.DevicesTreeImageList(), DevicesTreeUses},
      {"ChartStatisticFrame.ImageList", images.ChartStatisticImageList(), ChartUses},
      {"StatisticTable.ImageList", images.StatisticTableImageList(), StatisticTableUses},
      {"AttachableFramePopupMenuImageList", images.AttachableFramePopupMenuImageList(), TabMenuUses},
      {"MonitoringFrame.ImageList", images.MonitoringImageList(), MonitoringUses},
  };
  for (TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    // Must come before the uses are collected, as they are stored in the language current at that
    // moment.
    test::SetLanguage(language);
    const std::string suffix = language == TLanguage::Russian ? "-ru" : "-en";
    for (const TSheet& sheet : sheets) {
      SCOPED_TRACE(sheet.Name);
      const TUses uses = sheet.Uses();
      // With an empty map the loop below would check nothing and pass.
      EXPECT_FALSE(uses.empty());
      for (const auto& [index, texts] : uses) {
        SCOPED_TRACE(index);
        // An index past the end stops the test before its picture is asked for. The first text is
        // there to be named, since an entry is made only together with a text.
        ASSERT_LT(index, sheet.List.Count()) << "a use of an index the list lacks: " << *texts.begin();
        // This one only records the failure, so the remaining indices are checked and the sheet is
        // still saved to be looked at.
        EXPECT_TRUE(Visible(ImageListPixmap(sheet.List, index))) << "shows no picture: " << *texts.begin();
      }
      // The device classes' commands are translated, every one (the main menu keeps "Русский").
      if (language == TLanguage::English && &sheet.List == &images.DeviceMenuImageList()) {
        // Only the device menus are held to this: their texts all come from the device classes,
        // not from the fixed lists above.
        for (const auto& [index, texts] : uses)
          for (const std::string& text : texts) {
            EXPECT_FALSE(QString::fromStdString(text).contains(QRegularExpression("[А-Яа-я]"))) << text;
          }
      }
      // For example "CommonImageList-ru.png" and "CommonImageList-en.png", so the second language
      // does not overwrite the first.
      const QString path = QString::fromStdString(folder + "/" + sheet.Name + suffix + ".png");
      EXPECT_TRUE(Sheet(sheet.Name, sheet.List, uses).save(path, "PNG"));
    }
  }
  // The language is shared by the whole process, so tests that run after this one find Russian
  // set.
  test::SetLanguage(TLanguage::Russian);
}

}  // namespace
}  // namespace km
