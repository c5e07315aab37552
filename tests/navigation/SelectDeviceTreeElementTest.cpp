/*
 * Pins down which objects of a device tree may be coloured as choosable, checked and confirmed.
 * Four free functions are asked in turn: the kind test, the colour test, the test of a fresh
 * check, and the OK rules for one object or several. A TElementAcceptance carries the wanted kind
 * and, optionally, the caller's own test for one object or for a whole selection. The kind test is
 * the base; the cases show where a caller's test replaces it and where it can only narrow it. The
 * fixture supplies the same four objects to each case.
 */
#include "navigation/SelectDeviceTreeElementUnit.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace km {
namespace {

// One device, one channel, a measured and a calculated parameter.
class SelectDeviceTreeElement : public ::testing::Test {
 protected:
  // The first channel and its first parameter are taken without a check, so the test device must
  // come with at least one of each. The calculated parameter joins the same channel.
  SelectDeviceTreeElement() : FDevice(test::MakeTestDevice(1)) {
    Channel = FDevice->Channels().begin()->get();
    Measured = Channel->Parameters().begin()->get();
    Calculated = Channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(Channel));
    Device = FDevice.get();
  }

  // Owns the whole tree; the raw pointers below point into it and are valid only while it lives.
  std::unique_ptr<test::TTestDevice> FDevice;
  TVisualObject* Device;
  TChannel* Channel;
  TVisualObject* Measured;
  TVisualObject* Calculated;
};

TEST_F(SelectDeviceTreeElement, KindsOfObjects) {
  struct TCase {
    TAcceptableClass Class;
    // Expected answer for the fixture object of the same name.
    bool Device, Channel, Measured, Calculated;
  };
  // The kinds overlap: a calculated parameter is both a Parameter and a CalculatedParameter, while
  // a measured one is only the former.
  for (const TCase& c : {TCase{TAcceptableClass::Device, true, false, false, false},
                         TCase{TAcceptableClass::Channel, false, true, false, false},
                         TCase{TAcceptableClass::Parameter, false, false, true, true},
                         TCase{TAcceptableClass::CalculatedParameter, false, false, false, true}}) {
    SCOPED_TRACE(static_cast<int>(c.Class));
    EXPECT_EQ(IsOfAcceptableClass(Device, c.Class), c.Device);
    EXPECT_EQ(IsOfAcceptableClass(Channel, c.Class), c.Channel);
    EXPECT_EQ(IsOfAcceptableClass(Measured, c.Class), c.Measured);
    EXPECT_EQ(IsOfAcceptableClass(Calculated, c.Class), c.Calculated);
    // A null object belongs to no kind.
    EXPECT_FALSE(IsOfAcceptableClass(nullptr, c.Class));
  }
}

TEST_F(SelectDeviceTreeElement, ColourFollowsTheKindOrTheCallersTests) {
  TElementAcceptance parameters{TAcceptableClass::Parameter};
  EXPECT_FALSE(IsElementAcceptable(Device, parameters));
  EXPECT_FALSE(IsElementAcceptable(Channel, parameters));
  EXPECT_TRUE(IsElementAcceptable(Measured, parameters));

  // The caller's single test replaces the kind: it may even make a device black.
  TElementAcceptance single{TAcceptableClass::Parameter, [&](TVisualObject* o) { return o == Device; }};
  EXPECT_TRUE(IsElementAcceptable(Device, single));
  EXPECT_FALSE(IsElementAcceptable(Measured, single));

  // The selection test sees the object alone.
  std::vector<std::vector<TVisualObject*>> asked;
  // The empty second field leaves the single test unset, so the selection test decides. Each
  // question is recorded to show what it was given.
  TElementAcceptance multiple{TAcceptableClass::Parameter, {}, [&](const std::vector<TVisualObject*>& aObjects) {
                                asked.push_back(aObjects);
                                return aObjects.front() != Calculated;
                              }};
  EXPECT_TRUE(IsElementAcceptable(Measured, multiple));
  EXPECT_FALSE(IsElementAcceptable(Calculated, multiple));
  // Two questions gave two calls, each with a vector of one object, in the order asked.
  EXPECT_EQ(asked, (std::vector<std::vector<TVisualObject*>>{{Measured}, {Calculated}}));
}

TEST_F(SelectDeviceTreeElement, ChecksOfTheWrongKindOrRefusedByTheCallerAreUndone) {
  // The calculated-parameters picker's own test: every object calculated.
  TElementAcceptance calculated{
      TAcceptableClass::CalculatedParameter, {}, [&](const std::vector<TVisualObject*>& aObjects) {
        for (TVisualObject* o : aObjects)
          if (!IsOfAcceptableClass(o, TAcceptableClass::CalculatedParameter)) return false;
        return true;
      }};
  // The last list is the selection with the new check already in it. Here the kind of the object
  // and the caller's test both speak against it.
  EXPECT_FALSE(CheckStands(Measured, true, {Measured}, calculated));
  EXPECT_FALSE(CheckStands(Channel, true, {Channel}, calculated));
  EXPECT_TRUE(CheckStands(Calculated, true, {Calculated}, calculated));
  // An uncheck always stands.
  EXPECT_TRUE(CheckStands(Measured, false, {}, calculated));

  // A caller refusing two objects together: the second check is undone.
  TElementAcceptance oneAtMost{TAcceptableClass::Parameter, {}, [](const std::vector<TVisualObject*>& aObjects) {
                                 return aObjects.size() <= 1;
                               }};
  EXPECT_TRUE(CheckStands(Measured, true, {Measured}, oneAtMost));
  // The list holds two objects, and 2 <= 1 fails, so the newer check is refused although its kind
  // is right.
  EXPECT_FALSE(CheckStands(Calculated, true, {Measured, Calculated}, oneAtMost));
}

TEST_F(SelectDeviceTreeElement, OKRules) {
  TElementAcceptance parameter{TAcceptableClass::Parameter};
  EXPECT_FALSE(SingleChoiceOK(nullptr, parameter));
  EXPECT_FALSE(SingleChoiceOK(Device, parameter));
  EXPECT_FALSE(SingleChoiceOK(Channel, parameter));
  EXPECT_TRUE(SingleChoiceOK(Measured, parameter));
  // For the OK button the single test narrows the kind: Measured is a parameter but is now
  // refused.
  parameter.AcceptElement = [&](TVisualObject* o) { return o == Calculated; };
  EXPECT_FALSE(SingleChoiceOK(Measured, parameter));
  EXPECT_TRUE(SingleChoiceOK(Calculated, parameter));
  // The single test cannot make an object of another kind the choice.
  parameter.AcceptElement = [](TVisualObject*) { return true; };
  EXPECT_FALSE(SingleChoiceOK(Device, parameter));

  TElementAcceptance devices{TAcceptableClass::Device};
  EXPECT_FALSE(MultipleChoiceOK({}, devices));
  // Neither object is a device, so nothing is left to choose. In the next line one device is
  // enough and the parameter beside it does no harm.
  EXPECT_FALSE(MultipleChoiceOK({Channel, Measured}, devices));
  EXPECT_TRUE(MultipleChoiceOK({Device, Measured}, devices));
  std::vector<TVisualObject*> given;
  // Returns false to show that the caller can still refuse a selection of the right kind, and
  // keeps what it was given.
  devices.AcceptElements = [&](const std::vector<TVisualObject*>& aObjects) {
    given = aObjects;
    return false;
  };
  EXPECT_FALSE(MultipleChoiceOK({Device, Measured}, devices));
  // Only the objects of the wanted kind are given to the test.
  EXPECT_EQ(given, std::vector<TVisualObject*>{Device});
  // The order of the input is kept, and both kinds of parameter pass.
  EXPECT_EQ(AcceptableObjects({Device, Channel, Measured, Calculated}, TAcceptableClass::Parameter),
            (std::vector<TVisualObject*>{Measured, Calculated}));
}

}  // namespace
}  // namespace km
