/*
 * Drives the import of statistics from an SD card, from the choice of a removable drive to the
 * rows in the device database. Cards are image files, either FAT ones built with mkfs.vfat and the
 * mtools commands or raw sectors, and a fake drive list presents them. A recording dialog object
 * is loaded with choices and answers beforehand and keeps what was shown. The flow matches the
 * card's eight-digit number with an attached device, and the instrument double notes the paths it
 * is asked to read. Drives, devices and frames are global state, which the fixture sets up and
 * clears.
 */
#include "navigation/DevicesTreeSDCardImportUnit.h"

#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/KavexParameterUnit.h"
#include "platform/RemovableDrive.h"
#include "tests/instruments/TestInstrument.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace km {
namespace {

TEST(DevicesTreeSDCardTechNumber, IsExactlyEightDigits) {
  struct TCase {
    std::string Text;
    bool Number;
  };
  // The zero-byte text is split into two literals because "\0678" would be read as the octal
  // escape \067 followed by 8. The explicit length 8 keeps the zero byte inside the string. The
  // last text looks like eight digits, but its first one is a full-width character of several
  // bytes.
  for (const TCase& c :
       {TCase{"12345678", true}, TCase{"00000000", true}, TCase{"1234567", false}, TCase{"123456789", false},
        TCase{"1234567A", false}, TCase{"1234 678", false}, TCase{"", false},
        TCase{std::string("1234\0"
                          "678",
                          8),
              false},
        TCase{"１2345678", false}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(IsCardTechNumber(c.Text), c.Number);
  }
}

// An instrument that writes a card: T, RH and P at 0, 4 and 8, read from its text files or from
// the card raw.
class TCardInstrument : public test::TTestKavexInstrument {
 public:
  explicit TCardInstrument(bool aHasSDCard) : FHasSDCard(aHasSDCard) {}
  bool InitializeDevice() override {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    // AddRawCard puts its float at the start of a record, where address 0 reads it; addresses 4
    // and 8 fall on the zero bytes that follow.
    for (int32_t address : {0, 4, 8}) {
      auto p = std::make_unique<TKavexDoubleParameter>(channel);
      p->InitializeParameter('R', address, 4, true);
      p->SetDecimal(1);
      channel->AddParameter(std::move(p));
    }
    // The base initialisation runs last, when the channel already has its parameters.
    return TKavexDevice::InitializeDevice();
  }
  bool HasSDCard() const override { return FHasSDCard; }
  bool ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure&) override {
    // The path is noted before the read, so a failed read leaves a trace too, and an empty list
    // proves that the instrument was not asked at all.
    Paths.push_back(aPath);
    return IsSDCardStatisticFile(aPath) ? ReadSDCardFile(aPath, aData) : ReadSDCardDrive(aPath, aData);
  }
  bool ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                            const TProgressProcedure& aProgress) override {
    // Must branch on the same test as ReadSDCardStatistic, since the bytes are text in one case
    // and raw records in the other.
    return IsSDCardStatisticFile(aPath) ? ParseTextStatistic(*this, aData, DOLM3M61Text, aProgress)
                                        : ParseSDCardRecords(*this, aData, aProgress);
  }
  std::vector<std::string> Paths;

 private:
  bool FHasSDCard;
};

// Card readers holding FAT images: the label is the image's, read with mlabel; a labelled card is
// "mounted" by copying its root folder out with mcopy; an unlabelled one has only its raw image.
class TFATImageDrives : public IRemovableDrives {
 public:
  // Root is the name the picker lists and the flow passes around; Image is the file that raw reads
  // open in its place.
  struct TCard {
    std::string Root, Image;
  };
  std::vector<TCard> Cards;
  std::vector<TRemovableDrive> List() override {
    std::vector<TRemovableDrive> drives;
    for (const TCard& card : Cards) drives.push_back({card.Root, Label(card.Image)});
    return drives;
  }
  std::string RawPath(const std::string& aRoot) override {
    for (const TCard& card : Cards)
      if (card.Root == aRoot) return card.Image;
    return {};
  }

 private:
  // A failed command or an output without the prefix gives an empty label, which is how a raw
  // image comes to count as unlabelled. From " Volume label is 12345678 " and a line break,
  // cutting the prefix and the trailing blanks leaves 12345678.
  static std::string Label(const std::string& aImage) {
    const TProcessResult result = RunProcess({"mlabel", "-i", aImage, "-s", "::"}, true);
    const std::string prefix = " Volume label is ";
    const size_t at = result.Output.find(prefix);
    if (result.ExitCode != 0 || at == std::string::npos) return {};
    std::string label = result.Output.substr(at + prefix.size());
    while (!label.empty() && (label.back() == '\n' || label.back() == ' ')) label.pop_back();
    return label;
  }
};

// Makes two heading lines and one row per minute: i = 3 gives 10:03:00 and 23,5. The minute is a
// single digit after a fixed 0, so aLines must not exceed 10. Times differ, so a test can expect
// as many database rows as lines.
std::string TextFile(int aLines) {
  std::string text = "12345678\tDOLM\nDate\tT\tRH\tP\n";
  for (int i = 0; i < aLines; ++i)
    text += "01.02.2023 10:0" + std::to_string(i) + ":00\t2" + std::to_string(i) + ",5\t45\t760\n";
  return text;
}

class DevicesTreeSDCardImport : public ::testing::Test {
 public:
  DevicesTreeSDCardImport() : FDrives(std::make_shared<TFATImageDrives>()) {
    SetRemovableDrives(FDrives);
    Frame = CreateDevicesTreeFrame(true);
    Frame->SetCaption("Цех");
  }
  ~DevicesTreeSDCardImport() override {
    // Frames are freed first, while the devices attached to them still exist. The drive list is
    // reset last so that the fake does not stay installed for later tests.
    FreeDevicesTreeFrames();
    Devices().Clear();
    SetRemovableDrives(nullptr);
  }

  // A FAT card made by mkfs.vfat (label given or none) holding the files given.
  void AddFATCard(const std::string& aLabel, const std::vector<std::pair<std::string, std::string>>& aFiles) {
    const std::string name = FFolder.Path() + "/card" + std::to_string(++FMade);
    const std::string image = name + ".img";
    std::vector<std::string> mkfs{"mkfs.vfat", "-C", image, "1440"};
    // Options go right after the program name, giving "mkfs.vfat -n 12345678 -C image 1440". The
    // size counts blocks of 1024 bytes, and -C creates the file.
    if (!aLabel.empty()) mkfs.insert(mkfs.begin() + 1, {"-n", aLabel});
    // A fatal assertion returns from this helper and not from the test, which is why tests wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(RunProcess(mkfs, true).ExitCode, 0);
    std::filesystem::create_directories(name + "-files");
    for (const auto& [file, text] : aFiles) {
      const std::string path = name + "-files/" + file;
      // The temporary stream closes at the end of the statement, so the text is on disk before
      // mcopy reads it.
      std::ofstream(path, std::ios::binary) << text;
      ASSERT_EQ(RunProcess({"mcopy", "-i", image, path, "::/" + file}, true).ExitCode, 0);
    }
    // A subfolder's files are not the root's.
    ASSERT_EQ(RunProcess({"mmd", "-i", image, "::/OLD"}, true).ExitCode, 0);
    std::ofstream(name + "-files/stale.xls") << TextFile(1);
    ASSERT_EQ(RunProcess({"mcopy", "-i", image, name + "-files/stale.xls", "::/OLD/stale.xls"}, true).ExitCode, 0);
    // The mount: the image's root folder as the system would show it.
    const std::string root = name + "-root/";
    std::filesystem::create_directories(root);
    // With -s the OLD folder is copied as well, so the code that lists the root has to leave it
    // out by itself.
    ASSERT_EQ(RunProcess({"mcopy", "-s", "-n", "-i", image, "::/*", root}, true).ExitCode, 0);
    // The root ends in a slash, so a file name can be appended directly.
    FDrives->Cards.push_back({root, image});
  }
  // A card written raw: sector 0 begins with aSector0, then one "STATISTIC" sector per record.
  void AddRawCard(const std::string& aSector0, int aRecords) {
    std::string image = aSector0;
    image.resize(512, '\0');
    for (int i = 0; i < aRecords; ++i) {
      // The float takes the first 4 bytes and the time the last 6, from offset 30. Both change
      // with i: for i = 2 the float is 22.5 and the second time byte is 2, so records stay
      // distinct.
      uint8_t record[36] = {};
      const float t = 20.5f + static_cast<float>(i);
      std::memcpy(record, &t, 4);
      const uint8_t time[6] = {0, static_cast<uint8_t>(i), 10, 1, 2, 23};
      std::memcpy(record + 30, time, 6);
      // The length 36 is passed because the record contains zero bytes, at which a plain C string
      // would end. The 9 letters and 36 bytes make 45, and the resize below pads the sector to
      // 512.
      std::string sector = "STATISTIC" + std::string(reinterpret_cast<const char*>(record), 36);
      sector.resize(512, '\0');
      image += sector;
    }
    const std::string path = FFolder.Path() + "/raw" + std::to_string(++FMade) + ".img";
    std::ofstream(path, std::ios::binary) << image;
    // The device name is just a key and is not opened: RawPath turns it into the image file. The
    // shared counter keeps names unique.
    FDrives->Cards.push_back({"/dev/sdx" + std::to_string(FMade), path});
  }
  TCardInstrument& Instrument(const std::string& aTechNumber, bool aHasSDCard = true) {
    auto device = MakeDeviceRef(std::make_unique<TCardInstrument>(aHasSDCard));
    device->SetName("Карта " + aTechNumber);
    device->SetTechNumber(aTechNumber);
    // A non-fatal check is needed here because the function returns a value. The returned
    // reference relies on Devices() keeping the device, so it must not be used after Clear().
    EXPECT_TRUE(device->InitializeDevice());
    Devices().Add(device);
    Frame->Attach(device.get());
    return *device;
  }
  // Runs the menu's flow as its handler does: a refusal is shown.
  void Import() {
    RunGuarded([&] { ReadStatisticFromSDCard(*Frame); });
    // Reading goes on as an operation of the device, so the wait keeps later checks of Paths and
    // of the database from running too early.
    for (const TDeviceRef& device : Frame->AttachedDevices())
      ASSERT_TRUE(FScope.WaitForOperation(dynamic_cast<TKavexDevice&>(*device)));
  }
  // Counts in the database file itself, so rows that were parsed but not stored do not count. The
  // result is text, hence comparisons with strings such as "5".
  static std::string Rows(const TDevice& aDevice) {
    return test::Sqlite3(DatabaseFile(aDevice), "SELECT COUNT(*) FROM STATISTIC WHERE DataSource = 1");
  }

  // Declared first, so it is built before the other members and destroyed after them.
  test::TInstrumentScope FScope;
  test::TTempFolder FFolder;
  std::shared_ptr<TFATImageDrives> FDrives;
  TDevicesTreeFrameRef Frame;
  int FMade = 0;
};

TEST_F(DevicesTreeSDCardImport, LabelledCardReadsItsRecentFileOnYesAndListsTheRootsFilesOnNo) {
  ASSERT_NO_FATAL_FAILURE(
      AddFATCard("12345678", {{"12345678.xls", TextFile(5)}, {"JAN.XLS", TextFile(2)}, {"notes.txt", "x"}}));
  TCardInstrument& device = Instrument("12345678");
  auto& dialogs = FScope.Dialogs();
  // Choices and answers are queued before the import: index 0 for the drive picker, then yes to
  // the question about recent statistics.
  dialogs.Selections = {0};
  dialogs.Answers = {true};
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_TRUE(dialogs.Exceptions.empty()) << dialogs.Exceptions.front();
  ASSERT_EQ(dialogs.PickerRows.size(), 1u);  // the drive only
  EXPECT_EQ(dialogs.PickerRows[0], (std::vector<std::vector<std::string>>{{FDrives->Cards[0].Root, "12345678"}}));
  ASSERT_EQ(dialogs.Confirmations.size(), 1u);
  // rfind with position 0 tests for a prefix, so whatever follows the question in the dialog is
  // left open.
  EXPECT_EQ(dialogs.Confirmations[0].rfind("Загрузить статистику с момента последнего подключения SD-карты?", 0), 0u);
  // After yes no file picker appears: the path is the root plus the card's number and ".xls", and
  // JAN.XLS is left alone.
  EXPECT_EQ(device.Paths, std::vector<std::string>{FDrives->Cards[0].Root + "12345678.xls"});
  EXPECT_EQ(Rows(device), "5");

  // No: every ".xls" of the root is offered, the subfolder's are not.
  dialogs = test::TRecordingDialogs();
  // The recorder has just been replaced, so the first index answers the drive picker and the
  // second the file picker.
  dialogs.Selections = {0, 0};
  dialogs.Answers = {false};
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_EQ(dialogs.PickerRows.size(), 2u);
  // JAN.XLS is expected too, so the extension is matched without regard to case, while notes.txt
  // is left out.
  EXPECT_EQ(dialogs.PickerRows[1], (std::vector<std::vector<std::string>>{{"12345678.xls"}, {"JAN.XLS"}}));
  // The list still holds the path of the first import, so the newest entry is looked at.
  EXPECT_EQ(device.Paths.back(), FDrives->Cards[0].Root + "12345678.xls");
}

// Each case arranges one card, runs the import and expects exactly one message and no read from
// the attached device 12345678.
TEST_F(DevicesTreeSDCardImport, RefusalsNameTheirCause) {
  struct TCase {
    const char* Name;
    std::function<void(DevicesTreeSDCardImport&)> Arrange;
    const char* Message;
  };
  const char* kNoNumber = "Невозможно определить принадлежность данных на выбранном диске!";
  const TCase cases[] = {
      {"no drive", [](DevicesTreeSDCardImport&) {}, "В системе не обнаружено ни одного извлекаемого диска!"},
      {"a label of seven digits",
       [](DevicesTreeSDCardImport& t) {
         t.AddFATCard("1234567", {{"a.xls", "x"}});
       },
       kNoNumber},
      {"a label with a letter",
       [](DevicesTreeSDCardImport& t) {
         t.AddFATCard("1234567A", {{"a.xls", "x"}});
       },
       kNoNumber},
      {"an unlabelled card without a number", [](DevicesTreeSDCardImport& t) { t.AddRawCard("1234567x", 1); },
       kNoNumber},
      {"a card of a device of another window",
       [](DevicesTreeSDCardImport& t) {
         t.AddFATCard("87654321", {{"87654321.xls", TextFile(1)}});
       },
       "Статистика на SD-карте принадлежит прибору с технологическим номером 87654321, но такой прибор "
       "отсутствует в данном окне списка приборов!"},
      {"an unlabelled card of a device of another window",
       [](DevicesTreeSDCardImport& t) { t.AddRawCard("87654321", 1); },
       "Статистика на SD-карте принадлежит прибору с технологическим номером 87654321, но такой прибор "
       "отсутствует в данном окне списка приборов!"},
      {"a model without a card",
       [](DevicesTreeSDCardImport& t) {
         // This device joins the usual one. Its number matches the card, so the refusal can come
         // just from the missing card function.
         t.Instrument("11112222", false);
         t.AddFATCard("11112222", {{"11112222.xls", TextFile(1)}});
       },
       "Статистика на SD-карте принадлежит прибору с технологическим номером 11112222, но такой прибор не имеет "
       "функции записи статистики на SD-карту!"},
      {"a labelled card without statistics files",
       [](DevicesTreeSDCardImport& t) {
         // The card also holds OLD/stale.xls, so the refusal shows in addition that a subfolder's
         // file does not count.
         t.AddFATCard("12345678", {{"notes.txt", "x"}});
       },
       "На выбранном диске не обнаружено ни одного файла со статистикой!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FDrives->Cards.clear();
    TCardInstrument& device = Instrument("12345678");
    c.Arrange(*this);
    FScope.Dialogs() = test::TRecordingDialogs();
    // Picks the card added last. Without cards the index becomes -1, but that refusal comes before
    // a drive has to be chosen.
    FScope.Dialogs().Selections = {static_cast<int>(FDrives->Cards.size()) - 1};
    ASSERT_NO_FATAL_FAILURE(Import());
    EXPECT_EQ(FScope.Dialogs().Exceptions, std::vector<std::string>{c.Message});
    EXPECT_TRUE(device.Paths.empty());
    // Frees frames and devices in the destructor's order, then makes a new frame, so that devices
    // of one case are not found by the next.
    FreeDevicesTreeFrames();
    Devices().Clear();
    Frame = CreateDevicesTreeFrame(true);
  }
}

TEST_F(DevicesTreeSDCardImport, UnlabelledCardOfADeviceOfThisWindowIsReadRaw) {
  AddRawCard("12345678", 4);
  TCardInstrument& device = Instrument("12345678");
  FScope.Dialogs().Selections = {0};
  ASSERT_NO_FATAL_FAILURE(Import());
  ASSERT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
  EXPECT_TRUE(FScope.Dialogs().Confirmations.empty());
  // For a raw card the path is the drive's root itself, and no question about recent data was
  // asked.
  EXPECT_EQ(device.Paths, std::vector<std::string>{FDrives->Cards[0].Root});
  EXPECT_EQ(Rows(device), "4");
}

// The card leaves the reader between the listing and the raw read: the system's error number is
// shown.
TEST_F(DevicesTreeSDCardImport, ARefusedRawReadNamesTheErrorNumber) {
  class TLeavingCard : public TFATImageDrives {
   public:
    std::string RawPath(const std::string& aRoot) override {
      // The first call gives the real image, so the card's number can be read. Later calls name a
      // file that does not exist, and opening it fails with error 2, ENOENT, the number in the
      // expected message.
      return ++FAsked == 1 ? TFATImageDrives::RawPath(aRoot) : "/nonexistent/card.img";
    }

   private:
    int FAsked = 0;
  };
  auto leaving = std::make_shared<TLeavingCard>();
  SetRemovableDrives(leaving);
  // AddRawCard adds to FDrives, so it has to point at the list that was just installed.
  FDrives = leaving;
  AddRawCard("12345678", 1);
  TCardInstrument& device = Instrument("12345678");
  FScope.Dialogs().Selections = {0};
  ASSERT_NO_FATAL_FAILURE(Import());
  EXPECT_EQ(FScope.Dialogs().Exceptions, std::vector<std::string>{"Не удалось прочитать данные с диска (2)!"});
  EXPECT_TRUE(device.Paths.empty());
}

TEST_F(DevicesTreeSDCardImport, CancellingAPickerEndsSilently) {
  ASSERT_NO_FATAL_FAILURE(AddFATCard("12345678", {{"JAN.XLS", TextFile(2)}}));
  TCardInstrument& device = Instrument("12345678");
  ASSERT_NO_FATAL_FAILURE(Import());  // no selection: the drive picker is cancelled
  FScope.Dialogs().Selections = {0};  // the drive, then the file picker cancelled
  ASSERT_NO_FATAL_FAILURE(Import());
  // One picker from the first import and two from the second. No answer was queued for the
  // question between them, and reaching the file picker shows that this counted as no.
  EXPECT_EQ(FScope.Dialogs().PickerRows.size(), 3u);
  EXPECT_TRUE(FScope.Dialogs().Exceptions.empty());
  EXPECT_TRUE(device.Paths.empty());
}

}  // namespace
}  // namespace km
