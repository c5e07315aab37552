// The server object's historical side through the object layer as a client reaches it: item
// handles, raw reads with their bounds, order, counts and qualities, attributes and annotations,
// over a device database the test writes row by row.
#include "OPCDA2TestSupport.h"
#include "model/DeviceDatabaseUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using TErrors = std::vector<HRESULT>;

// Seven rows of Boiler, a minute apart from an hour before the clock: t, its comment, the data
// source and n. Row 1 has no t, row 4 no n; row 2's n does not fit 32 bits.
// The model's clock stands at 1'700'000'000'000.
constexpr int64_t kBoilerFirstRow = 1'700'000'000'000 - 3'600'000;
// Time of a row in Unix ms: Row(0) is an hour before the clock, Row(6) 360'000 ms later and so 54
// minutes before it.
constexpr int64_t Row(int aIndex) { return kBoilerFirstRow + 60'000 * aIndex; }

// Each test starts with the same stored rows and with the history interfaces of the same server
// object the data access tests use.
class XMVOPCHDAServer : public test::OPCDA2TestBase {
 protected:
  void SetUp() override {
    OPCDA2TestBase::SetUp();
    // Ties the rows to the base's clock. If that moved, reads up to "NOW" would no longer match
    // the tables below.
    ASSERT_EQ(kStart, kBoilerFirstRow + 3'600'000);
    FBoiler->InitializeDatabase();
    // The pump's database is open but stays empty, which makes its items answer "no data" and not
    // a failure.
    FPump->InitializeDatabase();
    struct TRow {
      TSQLiteValue T, Comment;
      int Source;
      TSQLiteValue N;
    };
    // The gaps lie in different columns, so a missing t does not hide the row's comment or its n.
    // The sources run 0, 1, 2, 0 over the first four rows, the order the attribute test expects.
    const TRow rows[] = {{1.5, nullptr, 0, 1},   {nullptr, "calibrated", 1, 2}, {3.5, nullptr, 2, 3'000'000'000LL},
                         {4.5, "checked", 0, 4}, {5.5, nullptr, 0, nullptr},    {6.5, nullptr, 1, 6},
                         {7.5, "last", 0, 7}};
    // The measured columns are named by the parameters themselves. The order of the columns must
    // match the values bound below.
    const std::string sql = "INSERT INTO [STATISTIC] ([InsertDateTime], [DataDateTime], [DataSource], [" +
                            FT->MeasureFieldName() + "], [" + FT->CommentFieldName() + "], [" + FN->MeasureFieldName() +
                            "]) VALUES (?, ?, ?, ?, ?, ?)";
    // Each row is inserted 5 s after the time of its data, so that the two stamps can be told
    // apart in the annotation test.
    for (int i = 0; i < 7; ++i)
      ExecuteSQL(*FBoiler, sql,
                 {static_cast<long long>(Row(i) + 5000), static_cast<long long>(Row(i)), rows[i].Source, rows[i].T,
                  rows[i].Comment, rows[i].N});
    FHDA = FServer.As<IOPCHDA_Server>();
    FRead = FServer.As<IOPCHDA_SyncRead>();
    ASSERT_TRUE(FHDA && FRead);
  }

  // Handles of the items in order (0 for the refused).
  std::vector<uint32_t> Handles(const std::vector<std::string>& aItemIDs) {
    std::vector<uint32_t> clients, handles;
    // Client handles start at 100 and so cannot be mistaken for server handles, which start at 1.
    for (size_t i = 0; i < aItemIDs.size(); ++i) clients.push_back(static_cast<uint32_t>(100 + i));
    TErrors errors;
    // The result is left unchecked on purpose: a refused item shows as handle 0.
    FHDA->GetItemHandles(clients, aItemIDs, handles, errors);
    return handles;
  }
  // A time comes in one of two forms: as text such as "NOW", where an empty text means an open
  // end, or as a stamp, where the flag is false and the text is unused.
  static TOPCHDATime Text(const std::string& aText) { return {true, aText, 0}; }
  static TOPCHDATime At(int64_t aUnixMs) { return {false, "", UnixMsToFileTime(aUnixMs)}; }

  TComPtr<IOPCHDA_Server> FHDA;
  TComPtr<IOPCHDA_SyncRead> FRead;
};

// Only parameters have a history; a device's ID is well formed but still unknown here, while "t"
// is no ID at all. The handles of the refused entries are 0, and the accepted ones are numbered
// without gaps, so FN as the last of six gets 2.
TEST_F(XMVOPCHDAServer, ItemHandlesAreParametersOnly) {
  const std::vector<std::string> ids{Id(*FT), Id(*FBoiler), Id(Water()), "t", TGUID::NewGUID().ToString(), Id(*FN)};
  std::vector<uint32_t> handles;
  TErrors errors;
  ASSERT_EQ(FHDA->GetItemHandles({1, 2, 3, 4, 5, 6}, ids, handles, errors), S_FALSE);
  EXPECT_EQ(errors,
            (TErrors{S_OK, OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, OPC_E_UNKNOWNITEMID, S_OK}));
  EXPECT_EQ(handles, (std::vector<uint32_t>{1, 0, 0, 0, 0, 2}));
  ASSERT_EQ(FHDA->ValidateItemIDs(ids, errors), S_FALSE);
  EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
  EXPECT_EQ(FHDA->ValidateItemIDs({Id(*FT)}, errors), S_OK);
  // An empty list is a success here, unlike for the items of a data access group.
  EXPECT_EQ(FHDA->GetItemHandles({}, {}, handles, errors), S_OK);

  // 9 was never given out; 2 is released all the same.
  EXPECT_EQ(FHDA->ReleaseItemHandles({2, 9}, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{S_OK, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(FHDA->ReleaseItemHandles({}, errors), S_OK);
  // A released handle is gone for reads too.
  std::vector<TOPCHDAItem> items;
  TOPCHDATime start = At(Row(0)), end = At(Row(6));
  // Asks for the released handle first. The answers follow the order of the request, so the good
  // item stands at index 1 and brings back the client handle 1 it was registered with.
  ASSERT_EQ(FRead->ReadRaw(start, end, 0, false, {2, 1}, items, errors), S_FALSE);
  EXPECT_EQ(errors[0], OPC_E_INVALIDHANDLE);
  EXPECT_EQ(errors[1], S_OK);
  EXPECT_EQ(items[1].hClient, 1u);

  TComPtr<IOPCHDA_Browser> browser;
  // Filters are not supported, but they do not stop the call: each one gets a warning, and the
  // browser is created nevertheless.
  ASSERT_EQ(FHDA->CreateBrowse({1, 13}, browser, errors), S_FALSE);
  EXPECT_TRUE(browser);
  EXPECT_EQ(errors, (TErrors{OPC_W_NOFILTER, OPC_W_NOFILTER}));
  EXPECT_EQ(FHDA->CreateBrowse({}, browser, errors), S_OK);
}

// What one raw read of t gives: the code of the call and of the item, and per value the time
// (Unix ms), quality and value.
struct TRawCase {
  const char* Name;
  TOPCHDATime Start, End;
  // 0 means no limit, which is allowed only if both ends of the period are given.
  uint32_t NumValues;
  bool Bounds;
  // The call gives S_FALSE as soon as its item has any code other than S_OK, even if that is a
  // success code such as "more data".
  HRESULT Result, ItemError;
  // Parallel to the qualities: one entry per expected value, in the order of delivery.
  std::vector<int64_t> Times;
  std::vector<uint32_t> Qualities;
};

TEST_F(XMVOPCHDAServer, ReadRawOfATableOfPeriods) {
  // Good and bad share the upper part and differ in the low byte, where 0xC0 is also the good
  // quality of the data access side. A bound has a mark of its own and neither of these.
  constexpr uint32_t good = 0x000400C0u, bad = 0x00040000u, bound = 0x00100000u;
  const uint32_t t = Handles({Id(*FT)})[0];
  // The start belongs to the period and the end does not, so the cases that want the last row ask
  // for a second more. With bounds the end counts as well: Row(1) to Row(3) gives three rows
  // instead of two. An open start or a start later than the end turns the order round. "More data"
  // depends on what is left: before Row(5) lie five rows, so a count of 3 leaves some, while
  // before Row(2) lie exactly the two asked for.
  const TRawCase cases[] = {
      {"all, oldest first",
       At(Row(0)),
       At(Row(6) + 1000),
       0,
       false,
       S_OK,
       S_OK,
       {Row(0), Row(1), Row(2), Row(3), Row(4), Row(5), Row(6)},
       {good, bad, good, good, good, good, good}},
      {"start later than end: newest first",
       At(Row(5)),
       At(Row(2) - 1000),
       0,
       false,
       S_OK,
       S_OK,
       {Row(5), Row(4), Row(3), Row(2)},
       {good, good, good, good}},
      {"five of seven",
       At(Row(0)),
       At(Row(6) + 1000),
       5,
       false,
       S_FALSE,
       OPC_S_MOREDATA,
       {Row(0), Row(1), Row(2), Row(3), Row(4)},
       {good, bad, good, good, good}},
      {"the latest up to now, newest first",
       Text(""),
       Text("NOW"),
       3,
       false,
       S_FALSE,
       OPC_S_MOREDATA,
       {Row(6), Row(5), Row(4)},
       {good, good, good}},
      {"ten up to now when seven are stored",
       Text(""),
       Text("NOW"),
       10,
       false,
       S_OK,
       S_OK,
       {Row(6), Row(5), Row(4), Row(3), Row(2), Row(1), Row(0)},
       {good, good, good, good, good, bad, good}},
      {"no row at start: bounds at both ends",
       At(Row(0) - 30'000),
       At(Row(2) + 30'000),
       0,
       true,
       S_OK,
       S_OK,
       {Row(0) - 30'000, Row(0), Row(1), Row(2), Row(2) + 30'000},
       {bound, good, bad, good, bound}},
      {"rows at both ends: no bounds added",
       At(Row(1)),
       At(Row(3)),
       0,
       true,
       S_OK,
       S_OK,
       {Row(1), Row(2), Row(3)},
       {bad, good, good}},
      {"without bounds the end is left out",
       At(Row(1)),
       At(Row(3)),
       0,
       false,
       S_OK,
       S_OK,
       {Row(1), Row(2)},
       {bad, good}},
      {"open end with a count", At(Row(5)), Text(""), 4, false, S_OK, S_OK, {Row(5), Row(6)}, {good, good}},
      {"open start, end at a stored row: older rows remain",
       Text(""),
       At(Row(5)),
       3,
       false,
       S_FALSE,
       OPC_S_MOREDATA,
       {Row(4), Row(3), Row(2)},
       {good, good, good}},
      {"open start, end at a stored row: the rest fits the count",
       Text(""),
       At(Row(2)),
       2,
       false,
       S_OK,
       S_OK,
       {Row(1), Row(0)},
       {bad, good}},
      {"nothing stored in the period",
       At(Row(6) + 60'000),
       At(Row(6) + 120'000),
       0,
       false,
       S_FALSE,
       OPC_S_NODATA,
       {},
       {}},
  };
  for (const TRawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOPCHDATime start = c.Start, end = c.End;
    std::vector<TOPCHDAItem> items;
    TErrors errors;
    ASSERT_EQ(FRead->ReadRaw(start, end, c.NumValues, c.Bounds, {t}, items, errors), c.Result);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(errors[0], c.ItemError);
    EXPECT_EQ(items[0].hClient, 100u);
    std::vector<int64_t> times;
    // The server answers in file times; the table is written in Unix ms.
    for (int64_t stamp : items[0].pftTimeStamps) times.push_back(FileTimeToUnixMs(stamp));
    EXPECT_EQ(times, c.Times);
    EXPECT_EQ(items[0].pdwQualities, c.Qualities);
    // Stops here on a mismatch, since the loop below indexes the values by the expected qualities.
    ASSERT_EQ(items[0].pvDataValues.size(), c.Times.size());
    for (size_t i = 0; i < c.Qualities.size(); ++i) {
      // A NULL and a bound carry no stored value: empty and the 32-bit 0.
      if (c.Qualities[i] == bad) {
        EXPECT_TRUE(items[0].pvDataValues[i].IsEmpty()) << i;
      } else if (c.Qualities[i] == bound) {
        EXPECT_EQ(items[0].pvDataValues[i], TVariant(int32_t(0))) << i;
      } else {
        // Only the type is checked here; the stored numbers are compared in the test of values and
        // types.
        EXPECT_EQ(items[0].pvDataValues[i].VarType(), VT_R8) << i;
      }
    }
  }
}

// A client pages back through the history: each page ends where the one before began, until
// the server no longer says that more is stored. Every row comes once.
TEST_F(XMVOPCHDAServer, PagingBackFromTheLatestReadsEveryRowOnce) {
  const uint32_t t = Handles({Id(*FT)})[0];
  std::vector<int64_t> read;
  TOPCHDATime end = Text("NOW");
  // Three pages are enough: rows 6 to 4, rows 3 to 1, then row 0. The limit keeps a server that
  // always reports more from hanging the test.
  for (int page = 0; page < 10; ++page) {
    // An open start with a count is what makes the read run backwards from the end.
    TOPCHDATime start = Text("");
    std::vector<TOPCHDAItem> items;
    TErrors errors;
    // Success in general is asked for, as a page with more behind it gives S_FALSE.
    ASSERT_TRUE(SUCCEEDED(FRead->ReadRaw(start, end, 3, false, {t}, items, errors)));
    ASSERT_EQ(items.size(), 1u);
    for (int64_t stamp : items[0].pftTimeStamps) read.push_back(FileTimeToUnixMs(stamp));
    if (errors[0] != OPC_S_MOREDATA) break;
    // The oldest row just read becomes the new end. Since the end is left out, it is not read
    // twice; after the first page the end is Row(4) and the next page starts with Row(3).
    end = At(read.back());
  }
  EXPECT_EQ(read, (std::vector<int64_t>{Row(6), Row(5), Row(4), Row(3), Row(2), Row(1), Row(0)}));
}

TEST_F(XMVOPCHDAServer, ReadRawValuesTypesAndRefusedArguments) {
  // A device whose database is not open.
  auto tank = test::MakeTestDevice(1, "Tank", "300");
  // Fetched before the device is moved into the list, after which tank can no longer be used. The
  // device then in the list keeps the parameter alive.
  TParameter* level = tank->Channels()[0]->Parameters()[0].get();
  Devices().Add(MakeDeviceRef(std::move(tank)));
  auto handles = Handles({Id(*FT), Id(*FN), Id(*FPumpT), Id(*level)});
  std::vector<TOPCHDAItem> items;
  TErrors errors;
  // A second past row 4, so that the row without n is part of the answer.
  TOPCHDATime start = At(Row(0)), end = At(Row(4) + 1000);
  // Three devices' items in one call; the pump stored nothing, the tank cannot be read.
  ASSERT_EQ(FRead->ReadRaw(start, end, 0, false, handles, items, errors), S_FALSE);
  // The codes follow the order of the handles. The tank's failure does not touch the other
  // devices' results, and an empty history differs from a database that cannot be read.
  EXPECT_EQ(errors, (TErrors{S_OK, S_OK, OPC_S_NODATA, E_FAIL}));
  // Drops the tank's handle, so the calls below run on three handles that can be read.
  handles.pop_back();
  EXPECT_EQ(items[0].pvDataValues[0], TVariant(1.5));
  // The value is above the largest signed 32-bit number, 2'147'483'647, and must arrive whole as a
  // 64-bit one.
  EXPECT_EQ(items[1].pvDataValues[2], TVariant(int64_t{3'000'000'000LL}));
  // The row is delivered even though its n is missing: an empty value with bad quality at the same
  // index.
  EXPECT_TRUE(items[1].pvDataValues[4].IsEmpty());
  EXPECT_EQ(items[1].pdwQualities[4], 0x00040000u);
  EXPECT_TRUE(items[2].pftTimeStamps.empty());

  struct TRefused {
    const char* Name;
    TOPCHDATime Start, End;
    uint32_t NumValues;
    std::vector<uint32_t> Handles;
  };
  // Without a count both ends are needed; with a count one of them will do. A bad text and an
  // empty list of items are refused whatever the count.
  const TRefused refused[] = {
      {"no count and an open end", At(Row(0)), Text(""), 0, {handles[0]}},
      {"no count and an open start", Text(""), At(Row(3)), 0, {handles[0]}},
      {"both open", Text(""), Text(""), 5, {handles[0]}},
      {"a start that is no time", Text("YESTERDAY"), At(Row(3)), 5, {handles[0]}},
      {"no items", At(Row(0)), At(Row(3)), 5, {}},
  };
  for (const TRefused& c : refused) {
    SCOPED_TRACE(c.Name);
    TOPCHDATime s = c.Start, e = c.End;
    EXPECT_EQ(FRead->ReadRaw(s, e, c.NumValues, false, c.Handles, items, errors), E_INVALIDARG);
    // The lists still hold the results of the read above when the first case runs, so this shows
    // that a refusal empties them.
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(errors.empty());
  }

  // Data access stays on: the history has a switch of its own.
  SetOPCServerSettings({.DA2Active = true, .HDAActive = false, .AEActive = true, .SPActive = false});
  EXPECT_EQ(FRead->ReadRaw(start, end, 0, false, handles, items, errors), XMV_E_HDAINACTIVE);
  // Aggregates, reads at given times and changed values are not offered, whatever the switches;
  // nothing is handed out.
  items.resize(1);
  errors.assign(1, S_OK);
  // The history is still switched off here, so E_NOTIMPL takes precedence over the inactive code.
  EXPECT_EQ(FRead->ReadProcessed(start, end, 600'000'000, handles, {1, 1, 1}, items, errors), E_NOTIMPL);
  EXPECT_TRUE(items.empty() && errors.empty());
  items.resize(1);
  errors.assign(1, S_OK);
  EXPECT_EQ(FRead->ReadAtTime({UnixMsToFileTime(Row(1))}, handles, items, errors), E_NOTIMPL);
  EXPECT_TRUE(items.empty() && errors.empty());
  std::vector<TOPCHDAModifiedItem> modified(1);
  errors.assign(1, S_OK);
  EXPECT_EQ(FRead->ReadModified(start, end, 5, handles, modified, errors), E_NOTIMPL);
  EXPECT_TRUE(modified.empty() && errors.empty());
  TOPCHDAHistorianStatus status;
  // The status is answered while the history is off, and this is how a client learns of it.
  ASSERT_EQ(FHDA->GetHistorianStatus(status), S_OK);
  EXPECT_EQ(status.wStatus, OPCHDA_DOWN);
  EXPECT_EQ(status.szVendorInfo, "Kavex");
}

// The same call reads attributes in three ways, told apart by its times: as they are now, at a
// past moment, and over a period.
TEST_F(XMVOPCHDAServer, AttributesNowAndOverAPeriod) {
  const auto handles = Handles({Id(*FT), Id(*FS)});
  std::vector<TOPCHDAItemAttribute> offered;
  ASSERT_EQ(FHDA->GetItemAttributes(offered), S_OK);
  ASSERT_EQ(offered.size(), 7u);
  EXPECT_EQ(offered[5], (TOPCHDAItemAttribute{0x80000000u, "Data Source Index", "Data origin index", VT_I4}));
  // Passes the list that still holds the seven attributes; the server offers no aggregates and
  // must empty it.
  EXPECT_EQ(FHDA->GetAggregates(offered), S_OK);
  EXPECT_TRUE(offered.empty());

  std::vector<TOPCHDAAttribute> values;
  TErrors errors;
  TOPCHDATime now = Text("NOW"), open = Text("");
  // A time given as text carries a stamp as well. An arbitrary one makes it visible that the
  // answer hands it back unchanged.
  now.ftTime = 1234;
  ASSERT_EQ(FRead->ReadAttribute(now, open, handles[0], {1, 2, 3, 13, 0x80000000u}, values, errors), S_OK);
  EXPECT_EQ(values[0].vAttributeValues, std::vector<TVariant>{TVariant(int16_t(VT_R8))});
  EXPECT_EQ(values[2].vAttributeValues,
            std::vector<TVariant>{TVariant(dynamic_cast<INumericParameter&>(*FT).GetUnits())});
  EXPECT_EQ(values[3].vAttributeValues, std::vector<TVariant>{TVariant(Id(*FT))});
  EXPECT_EQ(values[3].ftTimeStamps, std::vector<int64_t>{1234}) << "the start as the client gave it";
  // The data source has no current value: the answer is an empty value with S_OK, not an error.
  EXPECT_EQ(values[4].vAttributeValues, std::vector<TVariant>{TVariant()});

  // A text parameter has no units and a measured one no equation.
  ASSERT_EQ(FRead->ReadAttribute(now, open, handles[1], {3, 6, 99, 2}, values, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{OPC_E_INVALIDATTRID, OPC_E_INVALIDATTRID, OPC_E_INVALIDATTRID, S_OK}));
  EXPECT_TRUE(values[0].vAttributeValues.empty());

  TOPCHDATime yesterday = Text("NOW-1D");
  // A past start with an open end asks for one moment. The data type has no history, so its
  // current value is given and marked as such, while the source attribute fails. S_FALSE covers
  // both codes.
  ASSERT_EQ(FRead->ReadAttribute(yesterday, open, handles[0], {1, 0x80000001u}, values, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{OPC_S_CURRENTVALUE, E_FAIL}));

  // Over a period: one value per row, and an empty one first since no row lies at the start.
  TOPCHDATime start = At(Row(0) - 30'000), end = At(Row(3));
  // Unlike a raw read without bounds, this one includes the row at the end: Row(0) to Row(3) make
  // four values after the empty one. The attributes come in the order asked, the name of the
  // source before its index.
  ASSERT_EQ(FRead->ReadAttribute(start, end, handles[0], {0x80000001u, 0x80000000u}, values, errors), S_OK);
  EXPECT_EQ(values[0].vAttributeValues,
            (std::vector<TVariant>{TVariant(), TVariant("Realtime poll"), TVariant("Automatic statistic"),
                                   TVariant("Manual statistic"), TVariant("Realtime poll")}));
  EXPECT_EQ(values[1].vAttributeValues, (std::vector<TVariant>{TVariant(), TVariant(int32_t(0)), TVariant(int32_t(1)),
                                                               TVariant(int32_t(2)), TVariant(int32_t(0))}));
  // Index 0 belongs to the empty value at the start, so the first stored row is found at index 1.
  EXPECT_EQ(FileTimeToUnixMs(values[1].ftTimeStamps[1]), Row(0));

  // The start may not be open here, even though an open end is fine.
  TOPCHDATime empty = Text("");
  EXPECT_EQ(FRead->ReadAttribute(empty, open, handles[0], {1}, values, errors), E_INVALIDARG);
  EXPECT_EQ(FRead->ReadAttribute(now, open, handles[0], {}, values, errors), E_INVALIDARG);
  // There is a single item per call, so an unknown handle is the result of the call itself and not
  // an entry in the errors.
  EXPECT_EQ(FRead->ReadAttribute(now, open, 77, {1}, values, errors), OPC_E_INVALIDHANDLE);
}

TEST_F(XMVOPCHDAServer, CommentsAreTheAnnotations) {
  auto annotations = FServer.As<IOPCHDA_SyncAnnotations>();
  ASSERT_TRUE(annotations);
  uint32_t capabilities = 0;
  ASSERT_EQ(annotations->QueryCapabilities(capabilities), S_OK);
  EXPECT_EQ(capabilities, 1u);
  EXPECT_EQ(annotations->Insert(), E_NOTIMPL);

  const auto handles = Handles({Id(*FT), Id(*FPumpT)});
  std::vector<TOPCHDAAnnotation> values;
  TErrors errors;
  // A start later than the end gives the newest annotation first, as with raw reads.
  TOPCHDATime start = At(Row(6)), end = At(Row(0));
  ASSERT_EQ(annotations->Read(start, end, handles, values, errors), S_FALSE);
  // An item without comments does not fail the others; it answers "no data" and turns the whole
  // call into S_FALSE.
  EXPECT_EQ(errors, (TErrors{S_OK, OPC_S_NODATA}));
  // Rows without a comment are skipped: only 6, 3 and 1 have one. Row 1 counts although its t is
  // missing.
  EXPECT_EQ(values[0].szAnnotation, (std::vector<std::string>{"last", "checked", "calibrated"}));
  EXPECT_EQ(FileTimeToUnixMs(values[0].ftTimeStamps[2]), Row(1));
  // Two times per annotation: that of the data and that of the insertion, 5 s later.
  EXPECT_EQ(FileTimeToUnixMs(values[0].ftAnnotationTime[2]), Row(1) + 5000);
  // No user is stored, yet each annotation has its entry, so the lists stay equally long.
  EXPECT_EQ(values[0].szUser, (std::vector<std::string>{"", "", ""}));

  TOPCHDATime open = Text("");
  // As with raw reads, at least one end of the period must be given.
  EXPECT_EQ(annotations->Read(open, open, handles, values, errors), E_INVALIDARG);
}

}  // namespace
}  // namespace km
