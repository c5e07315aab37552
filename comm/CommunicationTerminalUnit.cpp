/*
 * Implements the class records terminals are known by, the registry of those records, and the way
 * a terminal is written to an ini section and rebuilt from it. Saving stores the class name;
 * loading finds the record by that name, creates an object through its factory and lets the object
 * read its own keys. Registration must therefore come before loading, or a stored name is refused
 * as unknown. Records are compared by address, so one record object has to serve for a class
 * everywhere. The remaining functions go from device to terminal to record to answer questions
 * about devices.
 */
#include "comm/CommunicationTerminalUnit.h"

#include "base/ClassRegistry.h"
#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalNone, "Отсутствует");
KM_RESOURCESTRING(SCommunicationTerminalUnknownClass, "Неизвестный класс интерфейса связи \"%s\"!");

namespace {

// Part of the stored file format: under another key the class name of existing files would read as
// empty and their devices would load without a link.
constexpr const char* kTerminalKey = "Terminal";

// Gives the registry its key. The reference points into the record itself, so it stays valid as
// long as the record does.
const std::string& StoredClassName(const TCommunicationTerminalClass* aClass) { return aClass->ClassName(); }

using TTerminalRegistry = TClassRegistry<const TCommunicationTerminalClass*, &StoredClassName>;

// Created on first use, so a registration does not depend on the order in which modules are
// initialized.
TTerminalRegistry& Registry() {
  static TTerminalRegistry classes;
  return classes;
}

}  // namespace

TCommunicationTerminalClass::TCommunicationTerminalClass(std::string aClassName,
                                                         const TCommunicationTerminalClass* aParent,
                                                         const TResourceString* aName, TCreateFunction aCreate)
    : FClassName(std::move(aClassName)), FParent(aParent), FName(aName), FCreate(aCreate) {}

// Climbs from this record through the parents until the root's null parent. The test is on the
// record's address, not its name: two classes registered under one name stay distinct.
// TCommunicationTerminalXMVEthernet matches itself on the first step and TCommunicationTerminal on
// the second.
bool TCommunicationTerminalClass::InheritsFrom(const TCommunicationTerminalClass& aAncestor) const {
  for (const TCommunicationTerminalClass* c = this; c != nullptr; c = c->FParent)
    if (c == &aAncestor) return true;
  return false;
}

// The nearest record with a name of its own decides, so a kind defined with nullptr shows its
// parent's name. The root has a name, which ends the climb for records derived from it.
std::string TCommunicationTerminalClass::CommunicationTerminalName() const {
  for (const TCommunicationTerminalClass* c = this; c != nullptr; c = c->FParent)
    if (c->FName != nullptr) return LoadResString(*c->FName);
  return {};
}

// The check comes first because calling a null function pointer is undefined behaviour.
std::shared_ptr<TCommunicationTerminal> TCommunicationTerminalClass::Create() const {
  if (FCreate == nullptr) throw std::logic_error("Abstract communication terminal class " + FClassName);
  return FCreate();
}

// The root of the parent chain. A derived record calls its parent's StaticClass() while being
// built, so a parent always exists before its children.
const TCommunicationTerminalClass& TCommunicationTerminal::StaticClass() {
  static const TCommunicationTerminalClass record("TCommunicationTerminal", nullptr, &SCommunicationTerminalNone,
                                                  &detail::CreateCommunicationTerminal<TCommunicationTerminal>);
  return record;
}

std::string TCommunicationTerminal::Description() const { return Format("[%s]", CommunicationTerminalName().c_str()); }

void TCommunicationTerminal::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  // Removes the keys of a previously stored kind, which would otherwise stay in the section. A
  // kind that wrote its own keys before calling this would lose them.
  aIniFile.EraseSection(aSection);
  aIniFile.WriteString(aSection, kTerminalKey, ClassName());
}

void TCommunicationTerminal::Load(const TMemIniFile&, const std::string&) {}

void TCommunicationTerminal::Save(const std::string& aFile, const std::string& aSection) const {
  TMemIniFile ini(aFile);
  // A virtual call: the kind's own override writes its keys here, and UpdateFile then puts the
  // result into the file.
  Save(ini, aSection);
  ini.UpdateFile();
}

void TCommunicationTerminal::Load(const std::string& aFile, const std::string& aSection) {
  TMemIniFile ini(aFile);
  Load(ini, aSection);
}

std::shared_ptr<TCommunicationTerminal> TCommunicationTerminal::LoadCommunicationTerminal(const TMemIniFile& aIniFile,
                                                                                          const std::string& aSection) {
  const std::string written = aIniFile.ReadString(aSection, kTerminalKey, "");
  std::string name = UpperCaseASCII(written);
  // Two separate answers: known tells whether the name is recognized, found whether something can
  // be created from it. The base name and an abstract class are known but leave found null, which
  // gives a plain terminal and no error.
  const TCommunicationTerminalClass* found = nullptr;
  // The base class (no link) is written by devices without one; it is not in the registry.
  bool known = name == UpperCaseASCII(TCommunicationTerminal::StaticClass().ClassName());
  for (const TCommunicationTerminalClass* c : CommunicationTerminalClasses()) {
    if (UpperCaseASCII(c->ClassName()) != name) continue;
    known = true;
    // The loop goes on after a match so that a later registration replaces an earlier one. An
    // abstract record does not displace a creatable one of the same name.
    if (!c->IsAbstract()) found = c;
  }
  // A class this build does not know would poll as no link at all, failing at every poll: the
  // file is refused at once instead, naming the class.
  if (!known && !written.empty())
    throw std::runtime_error(LoadResStringFormat(SCommunicationTerminalUnknownClass, {written.substr(0, 100)}));
  std::shared_ptr<TCommunicationTerminal> terminal =
      found != nullptr ? found->Create() : std::make_shared<TCommunicationTerminal>();
  terminal->Load(aIniFile, aSection);
  return terminal;
}

std::shared_ptr<TCommunicationTerminal> TCommunicationTerminal::LoadCommunicationTerminal(const std::string& aFile,
                                                                                          const std::string& aSection) {
  TMemIniFile ini(aFile);
  return LoadCommunicationTerminal(ini, aSection);
}

// The registry holds the address only, so the record must live as long as the registry is used;
// the static records of StaticClass() do.
void RegisterCommunicationTerminalClass(const TCommunicationTerminalClass& aClass) { Registry().Register(&aClass); }

std::vector<const TCommunicationTerminalClass*> CommunicationTerminalClasses() {
  std::vector<const TCommunicationTerminalClass*> result;
  for (const TCommunicationTerminalClass* const* entry : Registry().Entries()) result.push_back(*entry);
  return result;
}

const TCommunicationTerminalClass* FindCommunicationTerminalClassByName(const std::string& aClassName) {
  const TCommunicationTerminalClass* const* found = Registry().Find(aClassName);
  return found != nullptr ? *found : nullptr;
}

std::string JoinCommunicationTerminalNames(const std::vector<const TCommunicationTerminalClass*>& aClasses) {
  std::string result;
  for (const TCommunicationTerminalClass* c : aClasses) result += c->CommunicationTerminalName() + ", ";
  // Cuts the last separator: "A, B, " becomes "A, B". Without the test an empty list would make
  // size() - 2 wrap round to a huge length.
  if (!result.empty()) result.resize(result.size() - 2);
  return result;
}

const TCommunicationTerminalClass* CommunicationTerminalClassOf(const ICommunicationTerminalRef& aTerminal) {
  // Null also for a terminal that implements the interface without deriving from
  // TCommunicationTerminal; callers treat it as having no class.
  const auto* terminal = dynamic_cast<const TCommunicationTerminal*>(aTerminal.get());
  return terminal != nullptr ? &terminal->ClassType() : nullptr;
}

std::vector<TDeviceRef> DevicesByCommunicationTerminalClasses(
    const std::vector<const TCommunicationTerminalClass*>& aClasses) {
  std::vector<TDeviceRef> result;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    // The record pointer stays valid after the terminal reference is gone, since records are
    // static.
    const TCommunicationTerminalClass* own = CommunicationTerminalClassOf(device->CommunicationTerminal());
    if (own == nullptr) continue;
    // One match is enough, so a device is added once even when several of the classes fit it. Null
    // entries in the list are ignored.
    if (std::any_of(aClasses.begin(), aClasses.end(),
                    [&](const TCommunicationTerminalClass* c) { return c != nullptr && own->InheritsFrom(*c); }))
      result.push_back(device);
  }
  return result;
}

std::vector<TDeviceRef> SerialPortDevices() {
  std::vector<const TCommunicationTerminalClass*> classes;
  // The kinds are looked up by stored name, so this module needs none of their headers; a kind
  // that is not registered is left out.
  for (const char* name :
       {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalModbusRTU", "TCommunicationTerminalModbusASCII"})
    if (const TCommunicationTerminalClass* c = FindCommunicationTerminalClassByName(name)) classes.push_back(c);
  if (classes.empty()) return {};
  return DevicesByCommunicationTerminalClasses(classes);
}

std::vector<ICommunicationTerminalRef> CommunicationTerminalsOfDevices(const std::vector<TDeviceRef>& aDevices) {
  std::vector<ICommunicationTerminalRef> result;
  result.reserve(aDevices.size());
  // A null device also gives a null entry, so that index i of the result always belongs to index i
  // of aDevices.
  for (const TDeviceRef& device : aDevices) result.push_back(device ? device->CommunicationTerminal() : nullptr);
  return result;
}

std::vector<const TCommunicationTerminalClass*> CommunicationTerminalClassesOfDevices(
    const std::vector<TDeviceRef>& aDevices) {
  std::vector<const TCommunicationTerminalClass*> result;
  for (const ICommunicationTerminalRef& terminal : CommunicationTerminalsOfDevices(aDevices)) {
    const TCommunicationTerminalClass* c = CommunicationTerminalClassOf(terminal);
    if (c != nullptr && std::find(result.begin(), result.end(), c) == result.end()) result.push_back(c);
  }
  return result;
}

// The English twins of this module's texts.
void RegisterCommunicationTerminalTexts() {
  // The English text must keep its single %s, which receives the class name on loading.
  AddEnglishResourceStrings({
      {&SCommunicationTerminalUnknownClass, "Unknown communication interface class \"%s\"!"},
      {&SCommunicationTerminalNone, "None"},
  });
}

}  // namespace km
