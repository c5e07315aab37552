#pragma once
// The base of every communication terminal, the class records terminals are known by, and the
// registry through which a device's terminal is recreated from its file by class name.
//
// A terminal kind declares its class record in its class body and defines it in its module with
// the class name device files store, written out as a literal:
//   class TCommunicationTerminalKavexCOM : public TCommunicationTerminalKavex {
//     KM_COMMUNICATION_TERMINAL_CLASS
//     ...
//   };
//   KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexCOM, "TCommunicationTerminalKavexCOM",
//                                          TCommunicationTerminalKavex, &SName);
// and its library's Register…Classes() call registers the record:
//   RegisterCommunicationTerminalClass(TCommunicationTerminalKavexCOM::StaticClass());
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/DevicesUnit.h"
#include "base/LanguageManagerUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TCommunicationTerminal;

// What the platform's class reference gives: the class name written into device files, the
// parent for "is a" questions, the kind's display name and its virtual constructor.
class TCommunicationTerminalClass {
 public:
  using TCreateFunction = std::shared_ptr<TCommunicationTerminal> (*)();

  // aName nullptr: the parent's display name; aCreate nullptr: an abstract class.
  TCommunicationTerminalClass(std::string aClassName, const TCommunicationTerminalClass* aParent,
                              const TResourceString* aName, TCreateFunction aCreate);
  TCommunicationTerminalClass(const TCommunicationTerminalClass&) = delete;
  TCommunicationTerminalClass& operator=(const TCommunicationTerminalClass&) = delete;

  const std::string& ClassName() const { return FClassName; }
  const TCommunicationTerminalClass* ClassParent() const { return FParent; }
  // True for the class itself and for every class derived from aAncestor.
  bool InheritsFrom(const TCommunicationTerminalClass& aAncestor) const;
  // The display name of the kind in the current language.
  std::string CommunicationTerminalName() const;
  bool IsAbstract() const { return FCreate == nullptr; }
  // A new terminal with the kind's defaults; raises std::logic_error for an abstract class.
  std::shared_ptr<TCommunicationTerminal> Create() const;

 private:
  std::string FClassName;
  const TCommunicationTerminalClass* FParent;
  const TResourceString* FName;
  TCreateFunction FCreate;
};

// The terminal that stands for no link; base of every terminal kind.
class TCommunicationTerminal : public ICommunicationTerminal {
 public:
  TCommunicationTerminal() = default;
  ~TCommunicationTerminal() override = default;

  static const TCommunicationTerminalClass& StaticClass();
  virtual const TCommunicationTerminalClass& ClassType() const { return StaticClass(); }
  std::string ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const TCommunicationTerminalClass& aClass) const { return ClassType().InheritsFrom(aClass); }
  std::string CommunicationTerminalName() const { return ClassType().CommunicationTerminalName(); }

  // The base: the kind's name between square brackets; kinds append their settings.
  std::string Description() const override;
  // Erases the section, then writes "Terminal" = the class name; kinds call it first.
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // Nothing in the base; kinds call it first and read their keys over their current values.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;
  void Save(const std::string& aFile, const std::string& aSection) const override;
  void Load(const std::string& aFile, const std::string& aSection) override;

  // The registered class whose name equals the section's "Terminal" key without regard to
  // case (the last registered when several do), else a plain terminal; then its Load.
  static std::shared_ptr<TCommunicationTerminal> LoadCommunicationTerminal(const TMemIniFile& aIniFile,
                                                                           const std::string& aSection);
  static std::shared_ptr<TCommunicationTerminal> LoadCommunicationTerminal(const std::string& aFile,
                                                                           const std::string& aSection);
};

// The registry, in registration order, keyed by the stored class name. Filled by the libraries'
// Register…Classes() calls before any thread runs; a name may be registered again by another
// class (the later one wins on load, the first one on exact lookups).
void RegisterCommunicationTerminalClass(const TCommunicationTerminalClass& aClass);
std::vector<const TCommunicationTerminalClass*> CommunicationTerminalClasses();
// The first registered class with exactly that class name; nullptr when none.
const TCommunicationTerminalClass* FindCommunicationTerminalClassByName(const std::string& aClassName);

// The display names joined by ", ", as settings windows list the kinds a device type accepts.
std::string JoinCommunicationTerminalNames(const std::vector<const TCommunicationTerminalClass*>& aClasses);

// The class of a device's terminal; nullptr for a device without one.
const TCommunicationTerminalClass* CommunicationTerminalClassOf(const ICommunicationTerminalRef& aTerminal);

// Lookups over the global device list that depend on terminal classes.
// The devices whose terminal is of one of the classes or of a class derived from one, in list order.
std::vector<TDeviceRef> DevicesByCommunicationTerminalClasses(
    const std::vector<const TCommunicationTerminalClass*>& aClasses);
// The devices on serial-port terminals (the maker's protocol, Modbus RTU and ASCII): after a
// configuration restored from another computer their port names may need changing.
std::vector<TDeviceRef> SerialPortDevices();
// The terminal of each device in the same order (nullptr for a device without one).
std::vector<ICommunicationTerminalRef> CommunicationTerminalsOfDevices(const std::vector<TDeviceRef>& aDevices);
// The distinct classes of those terminals in first-seen order.
std::vector<const TCommunicationTerminalClass*> CommunicationTerminalClassesOfDevices(
    const std::vector<TDeviceRef>& aDevices);

// Name of the kind that stands for no link.
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalNone);

namespace detail {
template <class T>
std::shared_ptr<TCommunicationTerminal> CreateCommunicationTerminal() {
  return std::make_shared<T>();
}
}  // namespace detail

}  // namespace km

// In the class body of a terminal kind, first; what follows it is private until an access label.
#define KM_COMMUNICATION_TERMINAL_CLASS                                                         \
 public:                                                                                        \
  static const ::km::TCommunicationTerminalClass& StaticClass();                                \
  const ::km::TCommunicationTerminalClass& ClassType() const override { return StaticClass(); } \
                                                                                                \
 private:

// In the kind's module: its class record. aClassName: the name device files store, a string
// literal; aName: a resource string, or nullptr for the parent's.
#define KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(aClass, aClassName, aParent, aName)                             \
  const ::km::TCommunicationTerminalClass& aClass::StaticClass() {                                             \
    static const ::km::TCommunicationTerminalClass record(aClassName, &aParent::StaticClass(), aName,          \
                                                          &::km::detail::CreateCommunicationTerminal<aClass>); \
    return record;                                                                                             \
  }
#define KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(aClass, aClassName, aParent, aName)                     \
  const ::km::TCommunicationTerminalClass& aClass::StaticClass() {                                              \
    static const ::km::TCommunicationTerminalClass record(aClassName, &aParent::StaticClass(), aName, nullptr); \
    return record;                                                                                              \
  }
