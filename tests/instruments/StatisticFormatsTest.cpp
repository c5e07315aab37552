// Every download mode and record format of the statistic memories, round trip: a generator
// writes records, kavex-emu holds them in its memory (a profile written by the test), the mode
// downloads them and the format's parser turns them into rows that are read back.
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/DeviceDatabaseUnit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>

namespace km::test {
namespace {

using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// The generator

void Append16(TBytes& aBytes, uint16_t aValue) {
  // Low byte first: 0x1234 is stored as 34 12. The cast drops whatever lies above the low eight
  // bits.
  aBytes.push_back(static_cast<uint8_t>(aValue));
  aBytes.push_back(static_cast<uint8_t>(aValue >> 8));
}
// The low word goes first, so the whole value is little-endian: 0x00010002 becomes 02 00 01 00.
void Append32(TBytes& aBytes, uint32_t aValue) {
  Append16(aBytes, static_cast<uint16_t>(aValue));
  Append16(aBytes, static_cast<uint16_t>(aValue >> 16));
}
// The bit pattern is copied, not the number converted, so a NaN reaches the record as it is.
void PutFloat(TBytes& aBytes, float aValue) { Append32(aBytes, std::bit_cast<uint32_t>(aValue)); }
// The clock layout shared by the marked streams and the raw records: second, minute, hour, day,
// month, year less 2000. The year has one byte, so 2024 is stored as 24 and dates before 2000 do
// not fit.
TBytes SixBytes(const TDateParts& p) {
  return {static_cast<uint8_t>(p.Second), static_cast<uint8_t>(p.Minute), static_cast<uint8_t>(p.Hour),
          static_cast<uint8_t>(p.Day),    static_cast<uint8_t>(p.Month),  static_cast<uint8_t>(p.Year - 2000)};
}

// The seconds are widened to 64 bits before the multiplication, because present-day milliseconds
// since 1970 do not fit in 32.
TDateParts WallParts(int aMinutes) { return DecodeDateTime(UnixMsToDateTime(int64_t{Wall(aMinutes)} * 1000)); }
// Goes through the parsers' time conversion, so the result can be compared with DataDateTime
// directly.
int64_t RowTime(int aMinutes) { return KavexUnixTimeToUnixMs(Wall(aMinutes)); }

// 8-byte records: a battery record, then aCount data records of t = 20.0 + i/10, RH 40 + i,
// P 700 + i (humidity variant) or dew point 5.0 + i/10 (dew-point variant).
TBytes BinaryRecords(int aCount, bool aDewPoint, bool aBlackSphere = false) {
  TBytes bytes;
  // A zero in the time field marks a battery record. Its charge, 87, then holds for the data
  // records that follow it.
  Append32(bytes, 0);
  bytes.insert(bytes.end(), {87, 0, 0, 0});
  for (int i = 0; i < aCount; ++i) {
    Append32(bytes, Wall(i));
    // Tenths of a degree: record 19 stores 219, which is read back as 21.9.
    Append16(bytes, static_cast<uint16_t>(200 + i));
    if (aDewPoint) {
      // Also in tenths: record 39 stores 89, read back as 8.9. It takes both bytes that the other
      // variant splits between humidity and pressure.
      Append16(bytes, static_cast<uint16_t>(50 + i));
    } else {
      bytes.push_back(static_cast<uint8_t>(40 + i));
      // The pressure byte is a signed offset from 700, so this variant suits counts up to 128; a
      // larger i would come back as a negative offset.
      bytes.push_back(static_cast<uint8_t>(i));
    }
    if (aBlackSphere) {
      Append16(bytes, static_cast<uint16_t>(250 + i));
      bytes.insert(bytes.end(), 6, 0);
    }
  }
  return bytes;
}

// Marked stream: TIME block (interval 60 s) and aCount measurements, then NEXT.
TBytes MarkedStream(int aCount, TMarkedStatisticKind aKind, bool aPressure) {
  // The header takes 12 bytes: four of marker, six of clock and two of interval. Measurements
  // carry no time of their own; the parser adds i intervals to this start.
  TBytes bytes = {'T', 'I', 'M', 'E'};
  const TBytes time = SixBytes(WallParts(0));
  bytes.insert(bytes.end(), time.begin(), time.end());
  Append16(bytes, 60);
  for (int i = 0; i < aCount; ++i) {
    Append16(bytes, static_cast<uint16_t>(200 + i));
    // This kind packs humidity and the pressure offset into one byte each, four bytes a
    // measurement. The others store humidity as a word in tenths, so i = 6 gives 460, read back as
    // 46.
    if (aKind == TMarkedStatisticKind::DOLM3MV) {
      bytes.push_back(static_cast<uint8_t>(40 + i));
      bytes.push_back(static_cast<uint8_t>(i));
    } else {
      Append16(bytes, static_cast<uint16_t>(400 + i * 10));
      // Pressure is a whole number here, not an offset: i = 6 stores 756. The measurement grows to
      // six bytes; for the other kinds aPressure changes nothing.
      if (aKind == TMarkedStatisticKind::DOLM3M3Legacy && aPressure) Append16(bytes, static_cast<uint16_t>(750 + i));
    }
  }
  bytes.insert(bytes.end(), {'N', 'E', 'X', 'T'});
  return bytes;
}

// 16-byte records of DOLM-3 M 3-E; the second one with a failed humidity sensor.
TBytes Records16(int aCount) {
  TBytes bytes;
  for (int i = 0; i < aCount; ++i) {
    PutFloat(bytes, 20.0f + i / 10.0f);
    // NaN is how this format reports a failed sensor. The parser has to store NULL for humidity
    // and keep the temperature and pressure of the same record.
    PutFloat(bytes, i == 1 ? std::nanf("") : 40.0f + i);
    PutFloat(bytes, 700.0f + i);
    // These records count seconds from 1 January 2000, 946684800 seconds after the Unix epoch.
    Append32(bytes, Wall(i) - 946684800u);
  }
  return bytes;
}

// 36-byte raw records after a 36-byte header beginning with the tech number.
TBytes RawRecords(int aCount) {
  TBytes bytes = {'1', '2', '3', '4', '5', '6', '7', '8'};
  // The header is padded to the size of one record, so the data starts at index 1 when the memory
  // is addressed in units of 36 bytes.
  bytes.resize(36, 0);
  for (int i = 0; i < aCount; ++i) {
    TBytes record;
    PutFloat(record, 20.0f + i / 10.0f);
    PutFloat(record, 40.0f + i);
    PutFloat(record, 700.0f + i);
    // Zeros fill bytes 12 to 27. That puts the fault word at offset 28 and the clock at 30, and
    // the record ends at exactly 36 bytes.
    record.resize(28, 0);
    Append16(record, i == 1 ? 1u << 9 : 0);  // the second record's pressure sensor failed
    const TBytes time = SixBytes(WallParts(i));
    record.insert(record.end(), time.begin(), time.end());
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The lines of an SD statistic file: aCount data lines with a battery line before them.
std::string TextFile(int aCount, int aFields) {
  // The first line names the instrument. The second is a column header that ReadSDCardFile leaves
  // out of the image.
  std::string text = "12345678\tDOLM\nDate\tT\tRH\tP\n";
  // A battery line applies to the data lines after it, so it has to come first for all rows to
  // show 87.
  text += "Battery:87\tError:0x00\n";
  for (int i = 0; i < aCount; ++i) {
    const TDateParts p = WallParts(i);
    text += Format("%02d.%02d.%04d %02d:%02d:%02d", p.Day, p.Month, p.Year, p.Hour, p.Minute, p.Second);
    const std::string values[] = {Format("%d,%d", 20, i), std::to_string(40 + i), std::to_string(700 + i), "25,5", "1"};
    for (int f = 0; f < aFields; ++f) text += "\t " + values[f];
    text += "\n";
  }
  return text;
}

// The text image of such a file as page mode delivers it.
TBytes TextImage(const std::string& aText) {
  TTempFolder folder;
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadSDCardFile opens it.
  std::ofstream(folder.File("x.xls"), std::ios::binary) << aText;
  TBytes image;
  // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(ReadSDCardFile(folder.File("x.xls"), image));
  return image;
}

// ---------------------------------------------------------------------------------------------
// The device

class TFormatDevice : public TTestKavexInstrument {
 public:
  // Both functions must be set before Run; calling an empty std::function throws
  // std::bad_function_call.
  std::function<bool(TFormatDevice&, TBytes&, bool, const TProgressProcedure&)> Download;
  std::function<bool(TFormatDevice&, const TBytes&, const TProgressProcedure&)> Parse;
  // Pairs of register address and integer flag. InitializeDevice reads them once, so a test's own
  // layout has to be in place before that call.
  std::vector<std::pair<int32_t, bool>> Layout = {{0, false}, {4, false}, {8, false}, {54, true}};

  // Builds one channel from Layout before the base class initializes. Integer parameters are two
  // bytes wide, the others four.
  bool InitializeDevice() override {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    for (auto [address, integer] : Layout) {
      if (integer) {
        auto p = std::make_unique<TKavexIntegerParameter>(channel);
        p->InitializeParameter('R', address, 2, true);
        channel->AddParameter(std::move(p));
      } else {
        auto p = std::make_unique<TKavexDoubleParameter>(channel);
        p->InitializeParameter('R', address, 4, true);
        // One decimal is kept, which is why expected values such as 20.1 are shorter than the text
        // they came from.
        p->SetDecimal(1);
        channel->AddParameter(std::move(p));
      }
    }
    return TKavexDevice::InitializeDevice();
  }
  // The base class runs its usual download and parse sequence and reaches the mode under test
  // through these two overrides.
  bool DownloadStatistic(TBytes& aData, bool aOverflowed, const TProgressProcedure& aProgress) override {
    return Download(*this, aData, aOverflowed, aProgress);
  }
  bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) override {
    return Parse(*this, aData, aProgress);
  }
};

class StatisticFormats : public ::testing::Test {
 protected:
  // kavex-emu on UDP with the profile text and aOptions.
  void Start(const std::string& aProfile, std::vector<std::string> aOptions = {},
             std::vector<std::pair<int32_t, bool>> aLayout = {}) {
    std::ofstream(FFolder.File("profile.ini")) << aProfile;
    // The profile option goes ahead of the caller's own options.
    aOptions.insert(aOptions.begin(), {"--profile", FFolder.File("profile.ini")});
    FEmulator = StartEmulator(KavexUDPLink(), aOptions);
    FDevice = std::make_unique<TFormatDevice>();
    // An empty layout keeps the default one of temperature, humidity, pressure and battery.
    if (!aLayout.empty()) FDevice->Layout = aLayout;
    FDevice->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
    // A failure here returns from Start alone. A caller that must stop too wraps the call in
    // ASSERT_NO_FATAL_FAILURE, as the marked-stream loop does.
    ASSERT_TRUE(FDevice->InitializeDevice());
  }
  // Download and parse as the menu does, without the questions.
  void Run(bool aOverflowed = false) {
    FScope.Dialogs().Answers = {true};
    // This starts an operation that the next line waits for; the table may be read only after
    // that.
    FDevice->DownloadAndParseStatistic(aOverflowed);
    ASSERT_TRUE(FScope.WaitForOperation(*FDevice));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(FScope.Dialogs().Exceptions.empty()) << FScope.Dialogs().Exceptions.front();
  }
  std::string Column(int32_t aAddress, bool aComment = false) {
    TParameter* p = nullptr;
    // The address must occur in the device's layout, otherwise p stays null and is dereferenced
    // below.
    for (TParameter* parameter : FDevice->Parameters())
      if (static_cast<TKavexParameter*>(parameter)->Address() == aAddress) p = parameter;
    return "[" + (aComment ? p->CommentFieldName() : p->MeasureFieldName()) + "]";
  }
  // The rows as "t|rh|p|battery" lines in time order.
  std::vector<std::string> Rows(const std::vector<int32_t>& aAddresses) {
    // The time is column 0 of the result, so the requested addresses begin at column 1.
    std::string columns = "DataDateTime";
    for (int32_t address : aAddresses) columns += ", " + Column(address);
    TSQLiteTable table = FDevice->FDConnection()->Query("SELECT " + columns +
                                                        " FROM [STATISTIC] WHERE DataSource = 1 ORDER BY DataDateTime");
    std::vector<std::string> rows;
    for (const auto& row : table.Rows) {
      // Times are shown as minutes since the first generated record, so record i begins with "i|"
      // whatever the base time is.
      std::string line = std::to_string((row[0].AsInt64() - RowTime(0)) / 60000);
      // NULL is printed as "-", which keeps a failed sensor apart from a measured zero.
      for (size_t i = 1; i < row.size(); ++i) line += "|" + (row[i].IsNull() ? std::string("-") : row[i].AsString());
      rows.push_back(line);
    }
    return rows;
  }

  TInstrumentScope FScope;
  TTempFolder FFolder;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  // Declared after the emulator, so it is destroyed first and the device does not outlive the
  // process it talks to.
  std::unique_ptr<TFormatDevice> FDevice;
};

// The section is left open at its end: keys a test appends, such as LengthRegister, still belong
// to [Statistic] until the next header.
std::string Statistic(const TBytes& aBytes) { return "[Statistic]\nData=" + HexOf(aBytes) + "\n"; }

TEST_F(StatisticFormats, ByteModeAndTheEightByteStreamWithItsTail) {
  const TBytes records = BinaryRecords(20, false);  // 168 bytes: one block and a 40-byte tail
  Start(Statistic(records) + "LengthRegister=R:18\n[Memory]\nR:1C=00000000\n");
  FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool aOverflowed, const auto& aProgress) {
    return DownloadStatisticBytes(d, aData, aOverflowed, aProgress);
  };
  FDevice->Parse = [](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
    return ParseBinaryStatistic(d, aData, DOLM3M6Binary, aProgress);
  };
  // An ASSERT inside Run leaves only Run; this wrapper ends the test as well, before rows are
  // indexed.
  ASSERT_NO_FATAL_FAILURE(Run());
  const auto rows = Rows({0, 4, 8, 54});
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0], "0|20|40|700|87");
  // Record 19 occupies bytes 160 to 167, beyond the 128-byte block.
  EXPECT_EQ(rows[19], "19|21.9|59|719|87");  // from the tail, not zeros
}

TEST_F(StatisticFormats, PageModeDeliversTheTextImage) {
  const TBytes image = TextImage(TextFile(12, 3));
  // The register holds the number of the last 128-byte page. The image has 14 pages, for the
  // number line, the battery line and 12 data lines, so its low byte is 13.
  Start(Statistic(image) +
        "AddressUnit=128\n[Memory]\nR:18=" + HexOf({static_cast<uint8_t>(image.size() / 128 - 1), 0, 0, 0x80}) + "\n");
  FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool aOverflowed, const auto& aProgress) {
    return DownloadStatisticByMode(d, aData, aOverflowed, aProgress);
  };
  FDevice->Parse = [](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
    // Both variants are offered; the expected rows appear only if the image is taken as text.
    return ParseStatisticByContent(d, aData, DOLM3M6Text, DOLM3M6Binary, aProgress);
  };
  ASSERT_NO_FATAL_FAILURE(Run());
  const auto rows = Rows({0, 4, 8, 54});
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], "0|20|40|700|87");
  EXPECT_EQ(rows[11], "11|20.1|51|711|87");  // "20,11" with one decimal
}

TEST_F(StatisticFormats, RecordIndexModeAndTheRawRecords) {
  const TBytes raw = RawRecords(5);
  // Addresses count 36-byte units and the register gives 5 records. The header unit is not
  // included, although the memory holds 6 units.
  Start(Statistic(raw) + "AddressUnit=36\n[Memory]\nR:18=05000000\n");
  FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool, const auto& aProgress) {
    return DownloadStatisticRecords(d, aData, aProgress);
  };
  FDevice->Parse = [](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
    return ParseSDCardRecords(d, aData, aProgress);
  };
  ASSERT_NO_FATAL_FAILURE(Run());
  const auto rows = Rows({0, 4, 8});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "0|20|40|700");
  EXPECT_EQ(rows[1], "1|20.1|41|-");  // the pressure fault
  EXPECT_EQ(rows[4], "4|20.4|44|704");
}

TEST_F(StatisticFormats, ChunkedModeOverUDPNeverWritesThePageRegister) {
  const TBytes records = BinaryRecords(40, true);  // 328 bytes: 5 chunks of 64 and 8 bytes
  // The empty option list is there only to reach the layout, which has no pressure because
  // dew-point records carry none.
  Start("[Instrument]\nIdentification=EMU r3.1\n" + Statistic(records) + "LengthRegister=R:18\n", {},
        {{0, false}, {4, false}, {54, true}});
  FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool aOverflowed, const auto& aProgress) {
    return DownloadStatisticChunks(d, aData, aOverflowed, aProgress);
  };
  FDevice->Parse = [](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
    return ParseBinaryStatistic(d, aData, KOLT2KP1Binary, aProgress);
  };
  ASSERT_NO_FATAL_FAILURE(Run());
  const auto rows = Rows({0, 4, 54});
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(rows[39], "39|23.9|8.9|87");
  // rfind with position 0 tests for a prefix. One logged write fails the test and is printed.
  for (const std::string& line : FEmulator->LogLines()) EXPECT_EQ(line.rfind("write", 0), std::string::npos) << line;
}

TEST_F(StatisticFormats, ChunkedModeOverASerialLineSetsThePageOfEveryRead) {
  // 70000 bytes: pages 0 and 65536, the tail of 48 bytes in the second page.
  TBytes records = BinaryRecords(8749, true);  // 8 + 8749 * 8 = 70000
  // The page and tail numbers below depend on this exact size.
  ASSERT_EQ(records.size(), 70000u);
  std::ofstream(FFolder.File("profile.ini")) << "[Instrument]\nIdentification=EMU r2.5\n"
                                             << Statistic(records) << "LengthRegister=R:18\nPageRegister=R:24\n";
  // Shorter protocol pauses (a reply is looked for every 10 ms instead of every 25) for the 1100
  // requests, still long enough for a loaded machine's emulator to answer within the polls.
  TPauseRecorder pauses(10);
  const TKavexLink serial = KavexLinks()[0];
  FEmulator = StartEmulator(serial, {"--profile", FFolder.File("profile.ini")});
  FDevice = std::make_unique<TFormatDevice>();
  FDevice->Layout = {{0, false}, {4, false}, {54, true}};
  FDevice->SetCommunicationTerminal(TerminalFor(serial, *FEmulator));
  TKavexDevice::TBytes data;
  std::vector<int> steps;
  // The mode is called directly, without Run, so that the raw bytes and the progress steps can be
  // checked rather than parsed rows.
  const bool downloaded =
      DownloadStatisticChunks(*FDevice, data, false, [&](int aPercent) { steps.push_back(aPercent); });
  // Taken before the assertion so that a failure can name the last request that got through.
  const auto lines = FEmulator->LogLines();
  ASSERT_TRUE(downloaded) << (lines.empty() ? "no request" : lines.back()) << " after " << lines.size();
  EXPECT_EQ(data, records);
  EXPECT_EQ(steps.back(), 100);
  // The value is logged as little-endian bytes: 00000100 is 0x00010000, or 65536. Two writes are
  // expected for 1094 reads, 1093 of 64 bytes and one of 48.
  std::vector<std::string> pages;
  for (const std::string& line : FEmulator->LogLines())
    if (line.rfind("write", 0) == 0) pages.push_back(line);
  // Firmware 2: the page register is R 36; written when the page changes, never again.
  EXPECT_EQ(pages, (std::vector<std::string>{"write R 0x0024 4 00000000", "write R 0x0024 4 00000100"}));
  const auto log = FEmulator->LogLines();
  EXPECT_EQ(log.back(), "read F 0x1140 48");  // 70000 - 48 = 69952 = 0x11140: page 0x10000, address 0x1140
}

TEST_F(StatisticFormats, ConfiguredBlockModeAndSixteenByteRecords) {
  const TBytes records = Records16(10);  // 160 bytes
  Start(Statistic(records) + "LengthRegister=R:28\n");
  FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool aOverflowed, const auto& aProgress) {
    return DownloadStatisticConfigured(d, aData, aOverflowed, aProgress);
  };
  FDevice->Parse = [](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
    return ParseStatistic16(d, aData, aProgress);
  };
  ASSERT_NO_FATAL_FAILURE(Run());
  const auto rows = Rows({0, 4, 8});
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[1], "1|20.1|-|701");
  EXPECT_EQ(rows[9], "9|20.9|49|709");
  // A failed sensor leaves a text in the parameter's comment column besides the NULL in its
  // measure column.
  EXPECT_EQ(FDevice->FDConnection()
                ->QueryValue("SELECT " + Column(4, true) + " FROM [STATISTIC] WHERE DataDateTime = ?",
                             {static_cast<long long>(RowTime(1))})
                .AsString(),
            "Сенсор неисправен!");
}

TEST_F(StatisticFormats, SixteenByteBlockModeAndTheMarkedStreams) {
  struct TCase {
    TMarkedStatisticKind Kind;
    std::vector<std::pair<int32_t, bool>> Layout;
    std::vector<int32_t> Columns;
    // The row of i = 6, the last of seven. Pressure is 700 + 6 for the first kind and 750 + 6 for
    // the second, which keeps it at address 12.
    const char* Last;
  };
  const TCase cases[] = {
      {TMarkedStatisticKind::DOLM3MV, {{0, false}, {4, false}, {8, false}}, {0, 4, 8}, "6|20.6|46|706"},
      {TMarkedStatisticKind::DOLM3M3Legacy, {{0, false}, {4, false}, {12, true}}, {0, 4, 12}, "6|20.6|46|756"},
      {TMarkedStatisticKind::DOLM3MS, {{0, false}, {4, false}}, {0, 4}, "6|20.6|46"},
  };
  for (const TCase& c : cases) {
    const TBytes stream = MarkedStream(7, c.Kind, true);
    // The length register gets one significant byte, so a stream must stay below 256 bytes. These
    // are 44, 58 and 44 bytes long, none a multiple of 16, so the last block is a partial one.
    ASSERT_NO_FATAL_FAILURE(Start(
        Statistic(stream) + "[Memory]\nR:10=" + HexOf({static_cast<uint8_t>(stream.size()), 0}) + "\n", {}, c.Layout));
    // Start has replaced the device, so both functions have to be set again for each case.
    FDevice->Download = [](TFormatDevice& d, TBytes& aData, bool aOverflowed, const auto& aProgress) {
      return DownloadStatistic16(d, aData, aOverflowed, DOLM3M3LegacyFullLength, aProgress);
    };
    // The kind is copied into the lambda, because the device keeps the function after the loop and
    // its cases are gone.
    FDevice->Parse = [kind = c.Kind](TFormatDevice& d, const TBytes& aData, const auto& aProgress) {
      return ParseMarkedStatistic(d, aData, kind, aProgress);
    };
    ASSERT_NO_FATAL_FAILURE(Run());
    const auto rows = Rows(c.Columns);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[6], c.Last);
  }
}

}  // namespace
}  // namespace km::test
