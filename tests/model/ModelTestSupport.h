#pragma once
// Small concrete classes over the abstract model bases, for tests of the bases themselves.
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km::test {

// A parameter computed by a formula elsewhere: anything that is not measured.
class TTestCalculatedParameter : public TParameter {
 public:
  using TParameter::TParameter;
  std::string InvariantValueString() const override { return "calc"; }
  std::string ValueString() const override { return "calc"; }
  bool Fixed() const override { return false; }
  bool Deletable() const override { return true; }
  std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestCalculatedParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000CA}"); }
};

// Records every delegate call with the thread it ran on.
class TRecordingDelegate : public IVisualDelegate {
 public:
  struct TCall {
    std::string Kind;
    TVisualObject* Object;
    std::thread::id Thread;
  };
  void Attach(TVisualObject* aObject) override { Record("Attach", aObject); }
  void Update(TVisualObject* aObject) override { Record("Update", aObject); }
  void Deattach(TVisualObject* aObject) override { Record("Deattach", aObject); }
  void RemoveForever(TVisualObject* aObject) override {
    Record("RemoveForever", aObject);
    if (RemoveItself) aObject->VisualDelegates().Remove(this);
  }
  std::vector<TCall> Calls() const {
    std::lock_guard lock(FLock);
    return FCalls;
  }
  bool RemoveItself = true;
  // Takes Attach and Update on the caller's thread (a window's data side does).
  bool AnyThread = false;
  bool CalledOnAnyThread() const override { return AnyThread; }
  // Asks for updates only when the children below the object changed (with AnyThread).
  bool StructureOnly = false;
  bool FollowsStructureOnly() const override { return StructureOnly; }

 private:
  void Record(const char* aKind, TVisualObject* aObject) {
    std::lock_guard lock(FLock);
    FCalls.push_back({aKind, aObject, std::this_thread::get_id()});
  }
  mutable std::mutex FLock;
  std::vector<TCall> FCalls;
};

// Russian texts with the decimal comma of a Russian desktop, whatever the test machine says.
class TRussianLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetDecimalSeparator(',');
  }
  void TearDown() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetDecimalSeparator('.');
  }
};

// Records the threshold changes the journal would be told about.
class TRecordingThresholdJournal : public IThresholdJournal {
 public:
  TRecordingThresholdJournal() { SetThresholdJournal(this); }
  ~TRecordingThresholdJournal() override { SetThresholdJournal(nullptr); }
  void JournalParameterThresholdViolated(TParameter&, TThreshold& aThreshold) override {
    Events.push_back("violated " + aThreshold.GUID().ToString());
  }
  void JournalParameterThresholdNormalized(TParameter&, TThreshold& aThreshold) override {
    Events.push_back("normalized " + aThreshold.GUID().ToString());
  }
  std::vector<std::string> Events;
};

}  // namespace km::test
