/*
 * Exercises a COM-style object layer and its variant type through small local interfaces and
 * classes. A test object is made with MakeObject, or through a registered factory by
 * CreateInstance, reached through its interfaces, and then released while a shared counter of
 * living objects shows whether a reference was lost or leaked. The class registry outlives a
 * single test, so the tests that register a class revoke it before they end. Further tests cover
 * error raising, connection points that hold their sinks, reference counting across threads, and a
 * table of variant conversions.
 */
#include "platform/ObjectLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace km {
namespace {

// The destructor is protected and not virtual, so a client cannot delete an object through this
// interface; it can only give up its reference. IID is the key that As and QueryInterface look
// for.
class IGreeting : public IUnknown {
 public:
  static constexpr TIID IID = "{11111111-0000-0000-0000-000000000001}";
  virtual std::string Greet() = 0;

 protected:
  ~IGreeting() = default;
};

class ICounter : public IUnknown {
 public:
  static constexpr TIID IID = "{11111111-0000-0000-0000-000000000002}";
  virtual int Next() = 0;

 protected:
  ~ICounter() = default;
};

// Counts the objects alive, so a lost or an extra reference shows.
std::atomic<int> Alive{0};

// Both bases derive from IUnknown, so the object contains two IUnknown parts. A plain conversion
// to IUnknown is therefore ambiguous, and callers go through QueryInterface or cast to one
// interface first.
class TGreeter final : public TObjectImpl<IGreeting, ICounter> {
 public:
  TGreeter() { ++Alive; }
  ~TGreeter() override { --Alive; }
  std::string Greet() override { return "hello"; }
  int Next() override { return ++FCount; }

 private:
  // Atomic because the threading test calls Next on one object from four threads and checks the
  // exact total.
  std::atomic<int> FCount{0};
};

constexpr const char* GreeterClass = "{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";

TEST(ObjectLayer, InterfacesOfOneObjectShareOneCountAndTheLastReleaseFreesIt) {
  {
    TComPtr<TGreeter> greeter = MakeObject<TGreeter>();
    ASSERT_EQ(Alive, 1);
    TComPtr<ICounter> counter = greeter.As<ICounter>();
    TComPtr<IGreeting> greeting = counter.As<IGreeting>();
    ASSERT_TRUE(counter && greeting);
    EXPECT_EQ(counter->Next(), 1);
    EXPECT_EQ(greeting->Greet(), "hello");
    // IUnknown of any interface is the same pointer: the object's identity.
    EXPECT_EQ(counter.As<IUnknown>(), greeting.As<IUnknown>());
    // Starts as a non-null value, so the null check below proves that a failed query clears the
    // output and doesn't merely leave it alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(greeter->QueryInterface("{11111111-0000-0000-0000-000000000003}", &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(greeter->QueryInterface(IGreeting::IID, nullptr), E_POINTER);
    // Dropping two of the three references must leave the object alive; the remaining one,
    // greeting, goes at the end of the block and takes the object with it.
    greeter.Reset();
    counter.Reset();
    EXPECT_EQ(Alive, 1);
  }
  EXPECT_EQ(Alive, 0);
}

// A class whose registration record is missing is not there for its clients, by id or ProgID.
TEST(ObjectLayer, ActivationAndProgIDFollowTheRegistrationRecord) {
  // The registration's last callback reads this flag by reference, so flipping it later changes
  // what lookups find without registering again. It also means the class must be revoked before
  // this local goes away.
  bool registered = false;
  RegisterServerClass({GreeterClass, "Test.Greeter.1", "Greeter",
                       [] {
                         TComPtr<IUnknown> object;
                         // The pointer from MakeObject is a temporary that lets go at the end of
                         // this statement. The reference QueryInterface puts into object is what
                         // keeps the greeter alive for the caller.
                         MakeObject<TGreeter>()->QueryInterface(IUnknown::IID, object.ReleaseAndGetAddressOf());
                         return object;
                       },
                       [&registered] { return registered; }});
  std::string classID = "unset";
  // The ProgID is asked for in lower case though it was registered as "Test.Greeter.1", so the
  // lookup must ignore case. A failed lookup also empties the output, replacing "unset".
  EXPECT_EQ(CLSIDFromProgID("test.greeter.1", classID), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(classID, "");
  TComPtr<IGreeting> greeting;
  EXPECT_EQ(CreateInstance(GreeterClass, "", IGreeting::IID, greeting.ReleaseAndGetAddressOf()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(Alive, 0) << "nothing is made for a class without its record";
  registered = true;
  ASSERT_EQ(CLSIDFromProgID("test.greeter.1", classID), S_OK);
  EXPECT_EQ(classID, GreeterClass);
  EXPECT_EQ(CreateInstance(classID, "", IGreeting::IID, greeting.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(CLSIDFromProgID("Test.Other.1", classID), REGDB_E_CLASSNOTREG);
  greeting.Reset();
  RevokeServerClass(GreeterClass);
}

TEST(ObjectLayer, ClassesAreCreatedByIdOnThisComputerOnly) {
  RegisterServerClass({GreeterClass, "Test.Greeter.1", "Greeter", [] {
                         TComPtr<IUnknown> object;
                         MakeObject<TGreeter>()->QueryInterface(IUnknown::IID, object.ReleaseAndGetAddressOf());
                         return object;
                       }});
  std::string lowerCaseId = GreeterClass;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : lowerCaseId) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string lowerCaseHost = ComputerName();
  for (char& c : lowerCaseHost) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An empty host, this computer's name and that name in lower case must each mean the local
  // computer.
  for (const std::string& host : {std::string(), ComputerName(), lowerCaseHost}) {
    TComPtr<IGreeting> greeting;
    ASSERT_EQ(CreateInstance(lowerCaseId, host, IGreeting::IID, greeting.ReleaseAndGetAddressOf()), S_OK) << host;
    EXPECT_EQ(greeting->Greet(), "hello");
  }
  EXPECT_EQ(Alive, 0);

  // Each row spoils one thing: the host, the class id, or the requested interface. The last row
  // gets as far as making the object, which then has to be freed again.
  struct {
    std::string ClassID;
    std::string Host;
    TIID IID;
    HRESULT Expected;
  } cases[] = {
      {GreeterClass, "another-computer", IGreeting::IID, RPC_E_SERVER_UNAVAILABLE},
      {"{00000000-0000-0000-0000-000000000000}", "", IGreeting::IID, REGDB_E_CLASSNOTREG},
      {GreeterClass, "", "{11111111-0000-0000-0000-000000000009}", E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInstance(c.ClassID, c.Host, c.IID, &object), c.Expected) << c.ClassID << " " << c.Host;
    EXPECT_EQ(object, nullptr);
  }
  // The object made for an interface it lacks is not left behind.
  EXPECT_EQ(Alive, 0);

  ASSERT_EQ(ServerClasses().size(), 1u);
  EXPECT_EQ(ServerClasses()[0].ProgID, "Test.Greeter.1");
  // Revoking by the lower-case id must remove the entry registered under the upper-case one.
  RevokeServerClass(lowerCaseId);
  void* object = nullptr;
  EXPECT_EQ(CreateInstance(GreeterClass, "", IUnknown::IID, &object), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(ServerClasses().empty());
}

TEST(ObjectLayer, FailuresRaiseWithTheirCodeAndText) {
  // S_FALSE is a success code, so OleCheck hands it back instead of raising.
  EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
  try {
    OleCheck(REGDB_E_CLASSNOTREG);
    ADD_FAILURE() << "no exception";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    EXPECT_STREQ(e.what(), "Class not registered (80040154)");
  }
  // A code without a text of its own gets the general wording, with its eight hex digits still
  // shown.
  EXPECT_EQ(ResultCodeText(static_cast<HRESULT>(0xC0040007u)), "Unspecified error (C0040007)");
}

class ICallback : public IUnknown {
 public:
  static constexpr TIID IID = "{11111111-0000-0000-0000-000000000004}";
  virtual void Called(int aValue) = 0;

 protected:
  ~ICallback() = default;
};

class TSink final : public TObjectImpl<ICallback> {
 public:
  // The value is stored before OnCalled runs, so a sink that unadvises itself there has already
  // recorded the call.
  void Called(int aValue) override {
    Values.push_back(aValue);
    if (OnCalled) OnCalled();
  }
  std::vector<int> Values;
  std::function<void()> OnCalled;
};

TEST(ObjectLayer, ConnectionPointsCallTheirSinksUntilUnadvised) {
  TComPtr<TConnectionPoint> point = MakeObject<TConnectionPoint>(std::string(ICallback::IID));
  std::string iid;
  point->GetConnectionInterface(iid);
  EXPECT_EQ(iid, ICallback::IID);

  TComPtr<TSink> first = MakeObject<TSink>();
  TComPtr<TSink> second = MakeObject<TSink>();
  uint32_t firstCookie = 0;
  uint32_t secondCookie = 0;
  ASSERT_EQ(point->Advise(first.Get(), firstCookie), S_OK);
  ASSERT_EQ(point->Advise(second.Get(), secondCookie), S_OK);
  EXPECT_EQ(firstCookie, 1u);
  EXPECT_EQ(secondCookie, 2u);
  // A sink that is not of the point's interface is refused.
  TComPtr<TGreeter> stranger = MakeObject<TGreeter>();
  // Set to 7 so that the zero afterwards shows that a refused Advise resets the cookie.
  uint32_t strangerCookie = 7;
  EXPECT_EQ(point->Advise(static_cast<IGreeting*>(stranger.Get()), strangerCookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(strangerCookie, 0u);

  // A sink may unadvise from inside its own callback.
  first->OnCalled = [&] { EXPECT_EQ(point->Unadvise(firstCookie), S_OK); };
  // The first sink removes itself during this loop, yet the second must still receive 5. The next
  // loop reaches only the second, leaving {5} and {5, 6}.
  for (const auto& sink : point->Sinks<ICallback>()) sink->Called(5);
  for (const auto& sink : point->Sinks<ICallback>()) sink->Called(6);
  EXPECT_EQ(first->Values, std::vector<int>{5});
  EXPECT_EQ(second->Values, (std::vector<int>{5, 6}));
  EXPECT_EQ(point->Unadvise(firstCookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Count(), 1u);

  // The point holds its sinks: a client that let go of its own reference is still called.
  TSink* held = second.Get();
  // From here the connection point's reference alone keeps the sink alive, so held may be used
  // only until the Unadvise below.
  second.Reset();
  for (const auto& sink : point->Sinks<ICallback>()) sink->Called(7);
  EXPECT_EQ(held->Values.back(), 7);
  EXPECT_EQ(point->Unadvise(secondCookie), S_OK);
  EXPECT_EQ(point->Count(), 0u);
}

TEST(ObjectLayer, ReferencesTakenAndDroppedOnManyThreadsFreeTheObjectOnce) {
  TComPtr<TGreeter> greeter = MakeObject<TGreeter>();
  std::vector<std::thread> threads;
  // Each thread's lambda copies greeter and so owns a reference, while every pass takes and drops
  // another through As.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([greeter] {
      for (int i = 0; i < 10000; ++i) {
        TComPtr<ICounter> counter = greeter.As<ICounter>();
        counter->Next();
      }
    });
  for (auto& thread : threads) thread.join();
  // Four threads of 10000 calls make 40000, so this call returns 40001 only if no increment was
  // lost.
  EXPECT_EQ(greeter->Next(), 40001);
  greeter.Reset();
  EXPECT_EQ(Alive, 0);
}

TEST(Variant, ConversionsToDoubleAndInt64) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    TVariant Value;
    uint16_t VarType;
    bool Ordinal;
    bool Float;
    double AsDouble;  // NaN: raises
    // Fractions round to the nearest integer and ties go to the even one: 2.5 gives 2, 3.5 gives
    // 4, 21.75 gives 22 and 45000.5 gives 45000. The value is ignored when Int64Raises is set, as
    // for the largest uint64_t, which exceeds the int64_t range.
    int64_t AsInt64;
    bool Int64Raises;
  } cases[] = {
      {TVariant(), VT_EMPTY, false, false, 0, 0, false},
      {TVariant::Null(), VT_NULL, false, false, nan, 0, true},
      {TVariant(true), VT_BOOL, true, false, -1, -1, false},
      {TVariant(int8_t(-5)), VT_I1, true, false, -5, -5, false},
      {TVariant(uint8_t(250)), VT_UI1, true, false, 250, 250, false},
      {TVariant(int16_t(-300)), VT_I2, true, false, -300, -300, false},
      {TVariant(uint16_t(65535)), VT_UI2, true, false, 65535, 65535, false},
      {TVariant(int32_t(-70000)), VT_I4, true, false, -70000, -70000, false},
      {TVariant(uint32_t(4000000000u)), VT_UI4, true, false, 4e9, 4000000000, false},
      {TVariant(int64_t(-9000000000)), VT_I8, true, false, -9e9, -9000000000, false},
      {TVariant(uint64_t(18446744073709551615u)), VT_UI8, true, false, 18446744073709551615.0, 0, true},
      {TVariant::Int(-7), VT_INT, true, false, -7, -7, false},
      {TVariant::UInt(7), VT_UINT, true, false, 7, 7, false},
      {TVariant(2.5f), VT_R4, false, true, 2.5, 2, false},
      {TVariant(3.5), VT_R8, false, true, 3.5, 4, false},
      {TVariant(1e300), VT_R8, false, true, 1e300, 0, true},
      {TVariant(" 21.75 "), VT_BSTR, false, false, 21.75, 22, false},
      {TVariant("+1e3"), VT_BSTR, false, false, 1000, 1000, false},
      {TVariant("21,75"), VT_BSTR, false, false, nan, 0, true},
      {TVariant(""), VT_BSTR, false, false, nan, 0, true},
      {TVariant("nan"), VT_BSTR, false, false, nan, 0, true},
      {TVariant(std::string(500, '1')), VT_BSTR, false, false, nan, 0, true},
      {TVariant::Date(45000.5), VT_DATE, false, false, 45000.5, 45000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.VarType);
    EXPECT_EQ(c.Value.VarType(), c.VarType);
    EXPECT_EQ(VarIsOrdinal(c.Value), c.Ordinal);
    EXPECT_EQ(VarIsFloat(c.Value), c.Float);
    // Being numeric is about the stored type, not convertibility: strings and dates in the table
    // convert to double but don't count as numeric.
    EXPECT_EQ(VarIsNumeric(c.Value), c.Ordinal || c.Float);
    // NaN marks a row that must raise and has to be detected with isnan, since it compares unequal
    // even to itself.
    if (std::isnan(c.AsDouble))
      EXPECT_THROW(VariantToDouble(c.Value), EVariantError);
    else
      EXPECT_DOUBLE_EQ(VariantToDouble(c.Value), c.AsDouble);
    if (c.Int64Raises)
      EXPECT_THROW(VariantToInt64(c.Value), EVariantError);
    else
      EXPECT_EQ(VariantToInt64(c.Value), c.AsInt64);
  }
}

}  // namespace
}  // namespace km
