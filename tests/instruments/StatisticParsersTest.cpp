// The record parsers on bytes made by the test (no instrument): short records, faults, battery
// records and lines, marked-stream times, the text image's lines; and the SD-card import as a
// whole with image files standing in for the card readers.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "instruments/KavexStatisticFormatsUnit.h"
#include "platform/RemovableDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace km::test {
namespace {

using TBytes = std::vector<uint8_t>;

// A device of T 0, RH/DP 4, P 8, black sphere 12 and battery 54 whose rows are counted in its
// database.
class TParserDevice : public TTestKavexInstrument {
 public:
  // The default has no parameter at address 12; tests that look at the black sphere pass their own
  // layout.
  explicit TParserDevice(
      std::vector<std::pair<int32_t, bool>> aLayout = {{0, false}, {4, false}, {8, false}, {54, true}})
      : FLayout(std::move(aLayout)) {}
  // Turns the layout into one channel of parameters, then lets the base class initialize. Doubles
  // keep one decimal, so -760,25 in a file is read back as -760.3.
  bool InitializeDevice() override {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    for (auto [address, integer] : FLayout) {
      if (integer) {
        auto p = std::make_unique<TKavexIntegerParameter>(channel);
        p->InitializeParameter('R', address, 2, true);
        channel->AddParameter(std::move(p));
      } else {
        auto p = std::make_unique<TKavexDoubleParameter>(channel);
        p->InitializeParameter('R', address, 4, true);
        p->SetDecimal(1);
        channel->AddParameter(std::move(p));
      }
    }
    return TKavexDevice::InitializeDevice();
  }
  // The path decides the source: a statistic file becomes a text image, anything else is read as a
  // raw drive.
  bool ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure&) override {
    return IsSDCardStatisticFile(aPath) ? ReadSDCardFile(aPath, aData) : ReadSDCardDrive(aPath, aData);
  }
  bool ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                            const TProgressProcedure& aProgress) override {
    // Must branch on the same test as ReadSDCardStatistic, since the bytes do not say here which
    // reader made them. The M 6-1 variant refuses lines with a fourth field.
    return IsSDCardStatisticFile(aPath) ? ParseTextStatistic(*this, aData, DOLM3M61Text, aProgress)
                                        : ParseSDCardRecords(*this, aData, aProgress);
  }
  // The default condition "1" is true for each row, so a bare Count() gives the size of the whole
  // table. The condition is pasted into the SQL as it stands.
  int64_t Count(const std::string& aWhere = "1") {
    return FDConnection()->QueryValue("SELECT COUNT(*) FROM [STATISTIC] WHERE " + aWhere).AsInt64();
  }
  // Reads one cell by register address and row time; aComment selects the fault text instead of
  // the measured value.
  std::string Value(int32_t aAddress, int64_t aTime, bool aComment = false) {
    for (TParameter* p : Parameters())
      if (static_cast<TKavexParameter*>(p)->Address() == aAddress) {
        const TSQLiteValue v =
            FDConnection()->QueryValue("SELECT [" + (aComment ? p->CommentFieldName() : p->MeasureFieldName()) +
                                           "] FROM [STATISTIC] WHERE DataDateTime = ?",
                                       {static_cast<long long>(aTime)});
        // NULL becomes "-", so a missing reading differs from a zero.
        return v.IsNull() ? "-" : v.AsString();
      }
    // No parameter has this address. The separate mark tells a wrong layout in a test from an
    // empty cell.
    return "?";
  }

 private:
  std::vector<std::pair<int32_t, bool>> FLayout;
};

// Time and temperature are little-endian. The meaning of the last two bytes depends on the
// variant: for M 6 they are humidity and the pressure offset from 700. With aTime 0 the record is
// a battery record and the low byte of aT is the charge.
TBytes Record8(uint32_t aTime, uint16_t aT, uint8_t aSix, uint8_t aSeven) {
  return {static_cast<uint8_t>(aTime),
          static_cast<uint8_t>(aTime >> 8),
          static_cast<uint8_t>(aTime >> 16),
          static_cast<uint8_t>(aTime >> 24),
          static_cast<uint8_t>(aT),
          static_cast<uint8_t>(aT >> 8),
          aSix,
          aSeven};
}
// Joins the parts in the given order without padding, so a short part leaves the stream misaligned
// on purpose.
TBytes Join(std::initializer_list<TBytes> aParts) {
  TBytes bytes;
  for (const TBytes& part : aParts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

class StatisticParsers : public ::testing::Test {
 protected:
  TParserDevice& Device(std::vector<std::pair<int32_t, bool>> aLayout = {
                            {0, false}, {4, false}, {8, false}, {54, true}}) {
    // Replaces the previous device, so a reference returned by an earlier call dangles from here
    // on. Each call also starts with no rows from the previous device.
    FDevice = std::make_unique<TParserDevice>(std::move(aLayout));
    // The function returns a reference, so the fatal ASSERT form cannot be used here.
    EXPECT_TRUE(FDevice->InitializeDevice());
    return *FDevice;
  }
  TInstrumentScope FScope;
  // Declared after the scope, so the device is destroyed while the scope still exists.
  std::unique_ptr<TParserDevice> FDevice;
};

TEST_F(StatisticParsers, EightByteStreamBatteryFaultsAndShortRecords) {
  TParserDevice& device = Device();
  // Five whole records and six stray bytes, 46 bytes in all. The two battery records change the
  // charge of later rows but add none themselves.
  const TBytes data = Join({Record8(Wall(0), 200, 40, 10),         // before any battery record
                            Record8(0, 87, 0, 0),                  // battery 87
                            Record8(Wall(1), 0xFFFF, 0xFF, 0xFF),  // every field failed
                            Record8(0, 255, 0, 0),                 // battery gone again
                            Record8(Wall(2), static_cast<uint16_t>(-15), 41, 0x80),
                            {1, 2, 3, 4, 5, 6}});  // six stray bytes
  std::vector<int> progress;
  EXPECT_TRUE(ParseBinaryStatistic(device, data, DOLM3M6Binary, [&](int p) { progress.push_back(p); }));
  // Only the three records with a time become rows; the stray bytes are not stored as a partial
  // one.
  EXPECT_EQ(device.Count(), 3);
  const int64_t t0 = KavexUnixTimeToUnixMs(Wall(0)), t1 = KavexUnixTimeToUnixMs(Wall(1)),
                t2 = KavexUnixTimeToUnixMs(Wall(2));
  // No charge was known yet when this record was parsed, and the later battery record does not
  // fill it in.
  EXPECT_EQ(device.Value(54, t0), "-");
  EXPECT_EQ(device.Value(54, t1), "87");
  EXPECT_EQ(device.Value(0, t1), "-");
  // A field of all ones counts as failed: the measure is NULL and the reason goes into the comment
  // column.
  EXPECT_EQ(device.Value(0, t1, true), "Значение вне допустимого диапазона!");
  // For the pressure byte 0xFF is the fault mark and not the offset -1, while 0x80 in the next
  // data record is a real offset.
  EXPECT_EQ(device.Value(8, t1, true), "Значение вне допустимого диапазона!");
  // A charge of 255 withdraws the 87 given earlier, so later rows have none.
  EXPECT_EQ(device.Value(54, t2), "-");
  // Temperature is signed: -15 travels as 0xFFF1 and comes back as -1.5.
  EXPECT_EQ(device.Value(0, t2), "-1.5");
  EXPECT_EQ(device.Value(8, t2), "572");  // a signed byte: 0x80 = -128
  // 40 / 46 is 86.96 percent, rounded and not cut off.
  EXPECT_EQ(progress.back(), 87);         // 40 of 46 bytes, then the stray record ends the parse

  // The same stream on an 8-bytes-or-end class: a battery record needs 8 bytes, the result is
  // always true.
  TParserDevice& again = Device();
  EXPECT_TRUE(ParseBinaryStatistic(again, {1, 2, 3}, DOLM3M61Firmware3Binary, kNoProgress));
  // The same three bytes make this variant report failure, so the result on short input depends on
  // the variant.
  EXPECT_FALSE(ParseBinaryStatistic(again, {1, 2, 3}, DOLM3M6Binary, kNoProgress));
  // Covers both calls above: neither stored a row from the three bytes.
  EXPECT_EQ(again.Count(), 0);
}

TEST_F(StatisticParsers, BlackSphereRecordsAreSixteenBytesApart) {
  TParserDevice& device = Device({{0, false}, {4, false}, {12, false}});
  TBytes first = Record8(Wall(0), 200, 40, 0);
  // The black sphere is a word in tenths at offset 8: FA 00 is 250, or 25.0. Six bytes of filling
  // complete the 16.
  first.insert(first.end(), {0xFA, 0x00, 0, 0, 0, 0, 0, 0});
  TBytes second = Record8(Wall(1), 210, 41, 0);
  second.insert(second.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(ParseBinaryStatistic(device, Join({first, second}), DOLM3KBinary, kNoProgress));
  // With a step of 8 bytes the second half of each record would be taken for a record of its own.
  EXPECT_EQ(device.Count(), 2);
  EXPECT_EQ(device.Value(12, KavexUnixTimeToUnixMs(Wall(0))), "25");
  EXPECT_EQ(device.Value(12, KavexUnixTimeToUnixMs(Wall(1)), true), "Значение вне допустимого диапазона!");
}

TEST_F(StatisticParsers, MarkedStreamTimes) {
  // Clock bytes 0, 0, 12, 1, month, 24 mean 12:00:00 on day 1 of that month in 2024, with an
  // interval of 60 s. Two four-byte measurements follow, 20.0 and 20.1 degrees. A third one after
  // NEXT is bait and must not be stored.
  auto stream = [](uint8_t aMonth, bool aNext) {
    TBytes bytes = {'T', 'I', 'M', 'E', 0, 0, 12, 1, aMonth, 24, 60, 0, 200, 0, 40, 0, 201, 0, 41, 0};
    if (aNext) bytes.insert(bytes.end(), {'N', 'E', 'X', 'T', 202, 0, 42, 0});
    return bytes;
  };
  // A valid time: two rows a minute apart; after NEXT nothing is parsed.
  TParserDevice& device = Device({{0, false}, {4, false}, {8, false}});
  EXPECT_TRUE(ParseMarkedStatistic(device, stream(5, true), TMarkedStatisticKind::DOLM3MV, kNoProgress));
  EXPECT_EQ(device.Count(), 2);
  const int64_t start = LocalDateTimeToUnixMs(EncodeDateTime({2024, 5, 1, 12, 0, 0, 0}));
  // The second measurement lies exactly one interval, 60000 ms, after the start.
  EXPECT_EQ(device.Count("DataDateTime = " + std::to_string(start + 60000)), 1);

  // Month 13: DOLM-3 M-S refuses the whole statistic; the others store nothing without a time.
  TParserDevice& ms = Device({{0, false}, {4, false}});
  EXPECT_THROW(ParseMarkedStatistic(ms, stream(13, true), TMarkedStatisticKind::DOLM3MS, kNoProgress),
               std::runtime_error);
  // Replaces the device behind ms, which must not be used any more.
  TParserDevice& mv = Device({{0, false}, {4, false}});
  EXPECT_TRUE(ParseMarkedStatistic(mv, stream(13, true), TMarkedStatisticKind::DOLM3MV, kNoProgress));  // NEXT reached
  // With neither a valid time nor a NEXT marker there is nothing to accept, so the result turns to
  // false.
  EXPECT_FALSE(ParseMarkedStatistic(mv, stream(13, false), TMarkedStatisticKind::DOLM3MV, kNoProgress));
  // Checked after both parses, since either could have stored rows under a wrong time.
  EXPECT_EQ(mv.Count(), 0);
}

// A text image of the given lines after the tech-number line and the header line.
TBytes Image(std::vector<std::string> aLines, const std::string& aFolder) {
  // The reader keeps the number line and drops the header line, so aLines begin in the second
  // 128-byte sector. They end in CR LF, unlike the two lines before them, which tests both
  // endings.
  std::string text = "12345678\nDate\tT\tRH\tP\n";
  for (const std::string& line : aLines) text += line + "\r\n";
  // Opening truncates the file, so one folder serves many cases. The stream closes with the
  // statement, before the file is read.
  std::ofstream(aFolder + "/image.xls", std::ios::binary) << text;
  TBytes image;
  EXPECT_TRUE(ReadSDCardFile(aFolder + "/image.xls", image));
  return image;
}

TEST_F(StatisticParsers, TextImageLines) {
  TTempFolder folder;
  // The stamps in the files are local time, so the expected keys are converted from local time
  // too.
  const int64_t t10 = LocalDateTimeToUnixMs(EncodeDateTime({2023, 2, 1, 10, 0, 0, 0}));
  const int64_t t11 = LocalDateTimeToUnixMs(EncodeDateTime({2023, 2, 1, 11, 0, 0, 0}));
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    const TTextStatisticVariant* Variant;
    bool Result;
    int64_t Rows;
    // Null for the cases where the result and the row count say enough; the loop tests it before
    // calling.
    std::function<void(TParserDevice&)> Check;
  };
  const TCase cases[] = {
      {"three fields",
       {"01.02.2023 10:00:00\t23,5\t45\t760"},
       &DOLM3M61Text,
       true,
       1,
       [&](TParserDevice& d) {
         EXPECT_EQ(d.Value(0, t10), "23.5");
         EXPECT_EQ(d.Value(8, t10), "760");
       }},
      {"a fourth field on M 6-1", {"01.02.2023 10:00:00\t23,5\t45\t760\t1"}, &DOLM3M61Text, false, 0, nullptr},
      {"a fourth field on M 6", {"01.02.2023 10:00:00\t23,5\t45\t760\t1"}, &DOLM3M6Text, true, 1, nullptr},
      {"bare TAB",
       {"01.02.2023 10:00:00\t\t 45\t -760,25"},
       &DOLM3M61Text,
       true,
       1,
       [&](TParserDevice& d) {
         // Nothing between two tabs means a failed sensor for that field, not a malformed line;
         // the other fields are still stored.
         EXPECT_EQ(d.Value(0, t10, true), "Сенсор неисправен!");
         // The leading space is skipped, the sign kept, and -760,25 rounded to one decimal.
         EXPECT_EQ(d.Value(8, t10), "-760.3");
       }},
      {"battery lines",
       {"01.02.2023 10:00:00\t1\t2\t3", "Battery:87\tError:0x1F", "01.02.2023 11:00:00\t1\t2\t3"},
       &DOLM3M61Text,
       true,
       2,
       [&](TParserDevice& d) {
         // The battery line stands after this row and reaches forward only: the row of 11:00 gets
         // the 87.
         EXPECT_EQ(d.Value(54, t10), "-");
         EXPECT_EQ(d.Value(54, t11), "87");
       }},
      {"two stamps in a line", {"01.02.2023 10:00:00 01.02.2023 11:00:00\t1\t2\t3"}, &DOLM3M61Text, false, 0, nullptr},
      {"no such date", {"31.02.2023 10:00:00\t1\t2\t3"}, &DOLM3M61Text, false, 0, nullptr},
      {"nothing usable", {"hello", "Battery:x\tError:0x1"}, &DOLM3M61Text, false, 0, nullptr},
      {"K-1 with four and five fields",
       {"01.02.2023 10:00:00\t1\t2\t3\t4", "01.02.2023 11:00:00\t1\t2\t3\t4\t5"},
       &DOLM3K1Text,
       true,
       2,
       [&](TParserDevice& d) {
         // With four fields the fourth belongs to the black sphere at address 12. With five, that
         // address stays empty although the line is accepted.
         EXPECT_EQ(d.Value(12, t10), "4");
         EXPECT_EQ(d.Value(12, t11), "-");
       }},
  };
  for (const TCase& c : cases) {
    // A new device for each case keeps the row counts independent. The layout has all five
    // addresses, so one device suits the three variants.
    TParserDevice& device = Device({{0, false}, {4, false}, {8, false}, {12, false}, {54, true}});
    EXPECT_EQ(ParseTextStatistic(device, Image(c.Lines, folder.Path()), *c.Variant, kNoProgress), c.Result) << c.Name;
    EXPECT_EQ(device.Count(), c.Rows) << c.Name;
    if (c.Check) c.Check(device);
  }
}

TEST_F(StatisticParsers, SDFileReading) {
  TTempFolder folder;
  // Returns the path, with the file already closed, so a call can stand directly as the reader's
  // argument.
  auto write = [&](const std::string& aName, const std::string& aText) {
    std::ofstream(folder.File(aName), std::ios::binary) << aText;
    return folder.File(aName);
  };
  TBytes image;
  // A number line and a header without any data line are refused, and the image is left empty.
  EXPECT_FALSE(ReadSDCardFile(write("two.xls", "12345678\nheader\n"), image));
  EXPECT_TRUE(image.empty());
  // Three things at once: the byte order mark is removed, the number is cut to eight characters,
  // and the second line does not reach the image.
  ASSERT_TRUE(ReadSDCardFile(write("three.xls",
                                   "\xEF\xBB\xBF"
                                   "1234567890\nnever\nthird line\n"),
                             image));
  ASSERT_EQ(image.size(), 256u);
  // The conversion stops at the first zero byte, so it also shows that the text is followed by a
  // zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "12345678");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 128)), "third line");
  // A line longer than its 128-byte sector fills it to the last byte. There is then no terminating
  // zero, so such a sector cannot be read as a C string.
  ASSERT_TRUE(ReadSDCardFile(write("long.xls", "1\n2\n" + std::string(300, 'x')), image));
  EXPECT_EQ(image[255], 'x');
  // A file that cannot be opened throws, whereas a file that is too short returns false.
  EXPECT_THROW(ReadSDCardFile(folder.File("missing.xls"), image), std::runtime_error);
  // The extension is compared without regard to case, and only that of the last path component
  // counts: a folder named card.xls does not qualify.
  EXPECT_TRUE(IsSDCardStatisticFile("/media/card/12345678.XLS"));
  EXPECT_TRUE(IsSDCardStatisticFile("12345678.xls"));
  EXPECT_FALSE(IsSDCardStatisticFile("/media/card.xls/12345678"));
  EXPECT_FALSE(IsSDCardStatisticFile("/dev/sdb1"));
}

// ---------------------------------------------------------------------------------------------
// The import as a whole, with image files for the cards

// Cards as folders (their files) and image files (their raw sectors).
class TImageDrives : public IRemovableDrives {
 public:
  struct TCard {
    TRemovableDrive Drive;
    std::string Image;
  };
  // Filled by AddCard after this object has been registered; List and RawPath look at it on each
  // call.
  std::vector<TCard> Cards;
  std::vector<TRemovableDrive> List() override {
    std::vector<TRemovableDrive> drives;
    for (const TCard& card : Cards) drives.push_back(card.Drive);
    return drives;
  }
  std::string RawPath(const std::string& aRoot) override {
    for (const TCard& card : Cards)
      if (card.Drive.Root == aRoot) return card.Image;
    // An unknown root gives an empty path.
    return {};
  }
};

class SDCardImport : public StatisticParsers {
 protected:
  // The registration is global. The destructor below takes it back, so that the next test does not
  // see these cards.
  SDCardImport() : FDrives(std::make_shared<TImageDrives>()) { SetRemovableDrives(FDrives); }
  ~SDCardImport() override { SetRemovableDrives(nullptr); }

 public:
  // A card: a folder with files and an image whose sector 0 begins with aSector0.
  void AddCard(const std::string& aLabel, const std::string& aSector0,
               std::vector<std::pair<std::string, std::string>> aFiles, const TBytes& aRecords = {}) {
    // Cards are numbered from 0 by the current size of the list. The size changes only at the end
    // of the function, so the folder and its image get the same number.
    const std::string root = FFolder.Path() + "/card" + std::to_string(FDrives->Cards.size()) + "/";
    std::filesystem::create_directories(root);
    for (const auto& [name, text] : aFiles) std::ofstream(root + name, std::ios::binary) << text;
    std::string image = aSector0;
    // Sector 0 carries the tech number as its first bytes; the rest of its 512 bytes is zero.
    image.resize(512, '\0');
    // A trailing piece shorter than 36 bytes is left out.
    for (size_t i = 0; i + 36 <= aRecords.size(); i += 36) {
      // Each record has a sector to itself: the nine letters of the mark, the 36 bytes, then zeros
      // up to 512. The length is passed explicitly because records contain zero bytes, which would
      // otherwise end the string.
      std::string sector = "STATISTIC" + std::string(reinterpret_cast<const char*>(aRecords.data() + i), 36);
      sector.resize(512, '\0');
      image += sector;
    }
    // The image lies beside the folder, not in it, so it does not show up among the card's files.
    std::ofstream(root + "../card" + std::to_string(FDrives->Cards.size()) + ".img", std::ios::binary) << image;
    FDrives->Cards.push_back({{root, aLabel}, root + "../card" + std::to_string(FDrives->Cards.size()) + ".img"});
  }

 protected:
  // Makes a new device through Device(), so a reference from an earlier call is no longer valid.
  TParserDevice& Instrument(const std::string& aTechNumber) {
    TParserDevice& device = Device();
    device.SetName("Карта");
    device.SetTechNumber(aTechNumber);
    return device;
  }
  void Import(TParserDevice& aDevice) {
    aDevice.ReadStatisticFromSDCardMenuItemOnClick();
    // The import may still be running when the click handler returns; dialogs and rows are checked
    // only after this wait.
    ASSERT_TRUE(FScope.WaitForOperation(aDevice));
  }

  TTempFolder FFolder;
  std::shared_ptr<TImageDrives> FDrives;
};

std::string File(int aLines) {
  std::string text = "12345678\tDOLM\nDate\tT\tRH\tP\n";
  // Line i has minute i, so the lines have different times and become separate rows. Up to 60
  // lines give valid times.
  for (int i = 0; i < aLines; ++i) text += Format("01.02.2023 10:%02d:00\t2%d,5\t45\t760\n", i, i);
  return text;
}

TEST_F(SDCardImport, CardOfTheDeviceIsTakenWithoutAQuestionAndTwiceAddsOnce) {
  // A first card with another label shows that the match goes by label and not by position.
  AddCard("OTHER", "", {});
  AddCard("12345678", "", {{"12345678.xls", File(5)}, {"old.XLS", File(2)}});
  TParserDevice& device = Instrument("12345678");
  FScope.Dialogs().Answers = {true};  // "since the last connection": Yes
  ASSERT_NO_FATAL_FAILURE(Import(device));
  // The reference stays valid below, because the later assignment resets the recorder in place.
  auto& dialogs = FScope.Dialogs();
  EXPECT_TRUE(dialogs.Exceptions.empty()) << dialogs.Exceptions.front();
  EXPECT_TRUE(dialogs.PickerRows.empty());  // preselected
  ASSERT_EQ(dialogs.Confirmations.size(), 1u);
  EXPECT_EQ(dialogs.Messages,
            (std::vector<std::string>{"Данные автоматической статистики из SD-карты прибора успешно загружены"}));
  // Five rows mean that the file named after the tech number was taken; old.XLS has only two.
  EXPECT_EQ(device.Count("DataSource = 1"), 5);
  std::vector<std::string> labels;
  for (const auto& step : dialogs.Form->Snapshot()) labels.push_back(step.first);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Распознавание данных (0 %)..."), labels.end());

  // Again, answering No: the operator picks a file, the upper-case one among them.
  dialogs = TRecordingDialogs();
  dialogs.Answers = {false};
  // One selection is enough: the card is again found by its label, and only the file has to be
  // picked.
  dialogs.Selections = {0};
  ASSERT_NO_FATAL_FAILURE(Import(device));
  ASSERT_EQ(dialogs.PickerRows.size(), 1u);
  EXPECT_EQ(dialogs.PickerRows[0], (std::vector<std::vector<std::string>>{{"12345678.xls"}, {"old.XLS"}}));
  EXPECT_EQ(device.Count("DataSource = 1"), 5);  // the same rows again: none added
}

TEST_F(SDCardImport, ForeignCardsAskForTheOwnerFirst) {
  // The label is a tech number other than the device's, which brings up the owner question.
  AddCard("87654321", "", {{"87654321.xls", File(3)}});
  TParserDevice& device = Instrument("12345678");
  FScope.Dialogs().Selections = {0};
  FScope.Dialogs().Answers = {false};
  ASSERT_NO_FATAL_FAILURE(Import(device));
  // The refusal ends the import at once: the question about the last connection is not asked any
  // more.
  ASSERT_EQ(FScope.Dialogs().Confirmations.size(), 1u);
  EXPECT_EQ(FScope.Dialogs().Confirmations[0],
            "Данные на карте принадлежат прибору с технологическим номером 87654321. Вы пытаетесь выгрузить их в "
            "прибор с технологическим номером 12345678. Продолжить?");
  EXPECT_EQ(device.Count(), 0);

  // A device of tech number 99999999 takes any card without the question.
  TParserDevice& any = Instrument("99999999");
  // Clears the records of the first import, so the count below covers the second one only.
  FScope.Dialogs() = TRecordingDialogs();
  FScope.Dialogs().Selections = {0};
  FScope.Dialogs().Answers = {true};
  ASSERT_NO_FATAL_FAILURE(Import(any));
  EXPECT_EQ(FScope.Dialogs().Confirmations.size(), 1u);  // only "since the last connection"
  EXPECT_EQ(any.Count(), 3);
}

TEST_F(SDCardImport, RawCardFromItsImage) {
  TBytes records;
  for (int i = 0; i < 4; ++i) {
    // Bytes 4 to 29 stay zero, and with them the fault word at offset 28, so no sensor is reported
    // as failed.
    TBytes record(36, 0);
    const float t = 20.5f + i;
    std::memcpy(record.data(), &t, 4);
    // Second, minute, hour, day, month and year less 2000: 1 February 2023 at 10:00 to 10:03. The
    // different minutes give four separate rows.
    const uint8_t time[6] = {0, static_cast<uint8_t>(i), 10, 1, 2, 23};
    std::memcpy(record.data() + 30, time, 6);
    records.insert(records.end(), record.begin(), record.end());
  }
  AddCard("", "12345678", {}, records);  // no label: read raw; its image ends without a terminator
  TParserDevice& device = Instrument("12345678");
  FScope.Dialogs().Selections = {0};
  ASSERT_NO_FATAL_FAILURE(Import(device));
  EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
  // Four rows from an image of five sectors: reaching its end after the last record counts as the
  // end of the data, not as a read error.
  EXPECT_EQ(device.Count("DataSource = 1"), 4);
}

TEST_F(SDCardImport, RefusalsOfTheMenuHandler) {
  struct TCase {
    const char* Name;
    // Receives the fixture as an argument. AddCard is public for this reason: a test body may not
    // call a protected member through a reference to the base fixture.
    std::function<void(SDCardImport&)> Arrange;
    const char* Message;
  };
  // Each case gets one step further than the one before: no drive, no owner, no file, no usable
  // line. The owner case has seven digits in sector 0, one fewer than a tech number.
  const TCase cases[] = {
      {"no drive", [](SDCardImport&) {}, "В системе не обнаружено ни одного извлекаемого диска!"},
      {"owner unknown", [](SDCardImport& t) { t.AddCard("", "1234567", {}); },
       "Невозможно определить принадлежность данных на выбранном диске!"},
      {"no statistic file",
       [](SDCardImport& t) {
         // A label that is no tech number still lets the import go on to look for files.
         t.AddCard("DATA", "", {{"notes.txt", "x"}});
       },
       "На выбранном диске не обнаружено ни одного файла со статистикой!"},
      {"a file without usable lines",
       [](SDCardImport& t) {
         // The first two lines pass for number and header; "3" and "x" carry no date, so the
         // parser finds nothing to store.
         t.AddCard("DATA", "", {{"a.xls", "1\n2\n3\nx\n"}});
       },
       "Ошибка распознавания данных автоматической статистики, полученных из SD-карты прибора!"},
  };
  for (const TCase& c : cases) {
    // Numbering starts again at card0, so the cases share one folder and files of earlier cases
    // stay in it. The order matters: were a.xls written before the case without a statistic file,
    // that case would find it.
    FDrives->Cards.clear();
    c.Arrange(*this);
    TParserDevice& device = Instrument("12345678");
    FScope.Dialogs() = TRecordingDialogs();
    // One choice for the disk and one for the file; cases that stop earlier leave some unused.
    FScope.Dialogs().Selections = {0, 0};
    ASSERT_NO_FATAL_FAILURE(Import(device));
    // The list must hold exactly this one message, so a second error after the first would fail as
    // well.
    EXPECT_EQ(FScope.Dialogs().Exceptions, (std::vector<std::string>{c.Message})) << c.Name;
    EXPECT_EQ(device.Count(), 0) << c.Name;
  }
}

}  // namespace
}  // namespace km::test
