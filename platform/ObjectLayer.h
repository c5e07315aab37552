#pragma once
// The in-process object layer: where the program's OPC client and the OPC server objects meet.
// Interfaces are abstract classes with reference counting, found through QueryInterface by their
// identifier; calls answer HRESULT-style result codes; values travel as variants; server classes
// register a factory under their class id and clients create objects through it; connection
// points carry callbacks from a server object to the sinks its clients advise.
//
// Everything lives in this process: there is no remote activation, no apartment and no
// marshalling. An object of the layer may therefore be called from any thread that holds a
// reference, and guards its own state; callbacks arrive on the thread of whoever makes them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace km {

// ---- Result codes ----------------------------------------------------------------------------

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// A call of an object its server has cut off from its clients.
constexpr HRESULT CO_E_OBJNOTCONNECTED = static_cast<HRESULT>(0x800401FDu);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
// The server's computer cannot be reached (the layer reaches no other computer).
constexpr HRESULT RPC_E_SERVER_UNAVAILABLE = static_cast<HRESULT>(0x800706BAu);

constexpr bool SUCCEEDED(HRESULT aResult) { return aResult >= 0; }
constexpr bool FAILED(HRESULT aResult) { return aResult < 0; }

// A failed call of the layer: the result code and a text naming it.
class EOleSysError : public std::runtime_error {
 public:
  explicit EOleSysError(HRESULT aErrorCode);
  EOleSysError(HRESULT aErrorCode, const std::string& aMessage);
  HRESULT ErrorCode() const { return FErrorCode; }

 private:
  HRESULT FErrorCode;
};

// "<text of the code> (XXXXXXXX)"; the codes above have texts, others a generic one.
std::string ResultCodeText(HRESULT aResult);
// The text of a code above; the empty string for any other.
std::string SystemResultText(HRESULT aResult);
// Raises EOleSysError for a failure code; returns a success code unchanged.
HRESULT OleCheck(HRESULT aResult);

// ---- Interfaces --------------------------------------------------------------------------------

// Interface and class identifiers: braced upper-case GUID text.
using TIID = std::string_view;

class IUnknown {
 public:
  static constexpr TIID IID = "{00000000-0000-0000-C000-000000000046}";
  // S_OK with *aObject referenced, or E_NOINTERFACE with *aObject null.
  virtual HRESULT QueryInterface(TIID aIID, void** aObject) = 0;
  virtual uint32_t AddRef() = 0;
  // Frees the object when the count reaches zero.
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A counted reference to an interface.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  // Takes a reference of its own.
  explicit TComPtr(T* aPointer) : FPointer(aPointer) {
    if (FPointer) FPointer->AddRef();
  }
  TComPtr(const TComPtr& aOther) : TComPtr(aOther.FPointer) {}
  TComPtr(TComPtr&& aOther) noexcept : FPointer(std::exchange(aOther.FPointer, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  TComPtr(const TComPtr<U>& aOther) : TComPtr(static_cast<T*>(aOther.Get())) {}
  ~TComPtr() { Reset(); }
  TComPtr& operator=(TComPtr aOther) noexcept {
    std::swap(FPointer, aOther.FPointer);
    return *this;
  }

  // Adopts a reference the caller already holds (an out parameter filled by the layer).
  static TComPtr Attach(T* aPointer) {
    TComPtr result;
    result.FPointer = aPointer;
    return result;
  }

  T* Get() const { return FPointer; }
  T* operator->() const { return FPointer; }
  T& operator*() const { return *FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }
  void Reset() {
    if (T* pointer = std::exchange(FPointer, nullptr)) pointer->Release();
  }
  // Releases what is held and gives the slot an out parameter fills.
  void** ReleaseAndGetAddressOf() {
    Reset();
    return reinterpret_cast<void**>(&FPointer);
  }

  // The object's interface U; empty when it has none.
  template <class U>
  TComPtr<U> As() const {
    TComPtr<U> result;
    if (FPointer) FPointer->QueryInterface(U::IID, result.ReleaseAndGetAddressOf());
    return result;
  }

  friend bool operator==(const TComPtr& aLeft, const TComPtr& aRight) { return aLeft.FPointer == aRight.FPointer; }

 private:
  T* FPointer = nullptr;
};

// Base of the objects of the layer: the reference count and QueryInterface over the listed
// interfaces (each with its IID). Created through MakeObject; freed by the last Release.
template <class... TInterfaces>
class TObjectImpl : public TInterfaces... {
  static_assert(sizeof...(TInterfaces) > 0);

 public:
  HRESULT QueryInterface(TIID aIID, void** aObject) override {
    if (aObject == nullptr) return E_POINTER;
    *aObject = nullptr;
    if (aIID == IUnknown::IID)
      *aObject = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
    else if (!(Answer<TInterfaces>(aIID, aObject) || ...))
      *aObject = QueryOtherInterface(aIID);
    if (*aObject == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return FRefCount.fetch_add(1) + 1; }
  uint32_t Release() override {
    const uint32_t count = FRefCount.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }

 protected:
  TObjectImpl() = default;
  virtual ~TObjectImpl() = default;
  // An interface the object answers beyond the listed ones (not referenced); nullptr for none.
  virtual void* QueryOtherInterface(TIID) { return nullptr; }

 private:
  using FirstInterface = std::tuple_element_t<0, std::tuple<TInterfaces...>>;
  template <class I>
  bool Answer(TIID aIID, void** aObject) {
    if (aIID != I::IID) return false;
    *aObject = static_cast<I*>(this);
    return true;
  }
  std::atomic<uint32_t> FRefCount{0};
};

template <class T, class... TArgs>
TComPtr<T> MakeObject(TArgs&&... aArgs) {
  return TComPtr<T>(new T(std::forward<TArgs>(aArgs)...));
}

// ---- Variants ----------------------------------------------------------------------------------

// Variant type codes (those OPC items carry).
enum TVarType : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
};

// Raised by a conversion the value does not allow.
class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TVariant {
 public:
  // VT_NULL is kept apart from VT_EMPTY by its type code; VT_DATE holds days since 1899-12-30 in
  // the double; VT_INT and VT_UINT hold 32 bits.
  using TValue = std::variant<std::monostate, bool, int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t,
                              uint64_t, float, double, std::string>;

  TVariant() = default;
  TVariant(bool aValue) : FVarType(VT_BOOL), FValue(aValue) {}
  TVariant(int8_t aValue) : FVarType(VT_I1), FValue(aValue) {}
  TVariant(uint8_t aValue) : FVarType(VT_UI1), FValue(aValue) {}
  TVariant(int16_t aValue) : FVarType(VT_I2), FValue(aValue) {}
  TVariant(uint16_t aValue) : FVarType(VT_UI2), FValue(aValue) {}
  TVariant(int32_t aValue) : FVarType(VT_I4), FValue(aValue) {}
  TVariant(uint32_t aValue) : FVarType(VT_UI4), FValue(aValue) {}
  TVariant(int64_t aValue) : FVarType(VT_I8), FValue(aValue) {}
  TVariant(uint64_t aValue) : FVarType(VT_UI8), FValue(aValue) {}
  TVariant(float aValue) : FVarType(VT_R4), FValue(aValue) {}
  TVariant(double aValue) : FVarType(VT_R8), FValue(aValue) {}
  TVariant(std::string aValue) : FVarType(VT_BSTR), FValue(std::move(aValue)) {}
  TVariant(const char* aValue) : TVariant(std::string(aValue)) {}
  static TVariant Null();
  static TVariant Int(int32_t aValue);
  static TVariant UInt(uint32_t aValue);
  static TVariant Date(double aDays);

  uint16_t VarType() const { return FVarType; }
  const TValue& Value() const { return FValue; }
  bool IsEmpty() const { return FVarType == VT_EMPTY; }

  friend bool operator==(const TVariant&, const TVariant&) = default;

 private:
  TVariant(uint16_t aVarType, TValue aValue) : FVarType(aVarType), FValue(std::move(aValue)) {}
  uint16_t FVarType = VT_EMPTY;
  TValue FValue;
};

// Integer types and the Boolean.
bool VarIsOrdinal(const TVariant& aValue);
// VT_R4 and VT_R8.
bool VarIsFloat(const TVariant& aValue);
// Ordinal or float.
bool VarIsNumeric(const TVariant& aValue);
// Empty is 0, true is -1, text is read as a number with a point; null, text that is no number
// and values out of range raise EVariantError.
double VariantToDouble(const TVariant& aValue);
// As VariantToDouble; floats are rounded half to even.
int64_t VariantToInt64(const TVariant& aValue);

// ---- Server classes ----------------------------------------------------------------------------

// What a server registers about itself.
struct TServerClass {
  std::string ClassID;
  std::string ProgID;
  std::string Description;
  // A new object of the class; nullptr when it cannot be made.
  std::function<TComPtr<IUnknown>()> Factory;
  // Whether the class may be activated now (its registration record exists); none: always.
  std::function<bool()> Registered;
  // The name of the class the factory makes.
  std::string ClassName;
};

// Registers (or replaces) the class of that id; ids compare without regard to case.
void RegisterServerClass(TServerClass aClass);
void RevokeServerClass(std::string_view aClassID);
// The registered classes in registration order.
std::vector<TServerClass> ServerClasses();

// The class id of a registered class with that ProgID (without regard to case) that may be
// activated now; REGDB_E_CLASSNOTREG when there is none.
HRESULT CLSIDFromProgID(std::string_view aProgID, std::string& aClassID);

// This computer's name.
std::string ComputerName();
// A new object of the class, asked for aIID. aHost empty or this computer's name (without
// regard to case) reaches the classes registered here; any other host is another computer, which
// the layer cannot reach (RPC_E_SERVER_UNAVAILABLE). An unknown class, or one whose registration
// record is missing, gives REGDB_E_CLASSNOTREG, an object without the interface E_NOINTERFACE.
HRESULT CreateInstance(std::string_view aClassID, std::string_view aHost, TIID aIID, void** aObject);

// ---- Connection points -------------------------------------------------------------------------

class IConnectionPoint : public IUnknown {
 public:
  static constexpr TIID IID = "{B196B286-BAB4-101A-B69C-00AA00341D07}";
  // The sink interface the point calls.
  virtual HRESULT GetConnectionInterface(std::string& aIID) = 0;
  // aSink must answer the point's interface (else CONNECT_E_CANNOTCONNECT); aCookie names the
  // connection from 1 on.
  virtual HRESULT Advise(IUnknown* aSink, uint32_t& aCookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that names none.
  virtual HRESULT Unadvise(uint32_t aCookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

// The points of a container. Next hands out up to aCount points (appended to aElements, each
// referenced) and tells how many through aFetched when given: S_OK when all aCount came, S_FALSE
// when the list ran out first. Skip past the end stops at the end with S_FALSE.
class IEnumConnectionPoints : public IUnknown {
 public:
  static constexpr TIID IID = "{B196B285-BAB4-101A-B69C-00AA00341D07}";
  virtual HRESULT Next(uint32_t aCount, std::vector<TComPtr<IConnectionPoint>>& aElements, uint32_t* aFetched) = 0;
  virtual HRESULT Skip(uint32_t aCount) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator of the same points at the same position.
  virtual HRESULT Clone(TComPtr<IEnumConnectionPoints>& aEnum) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr TIID IID = "{B196B284-BAB4-101A-B69C-00AA00341D07}";
  // Every point of the container, in the order the container made them.
  virtual HRESULT EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) = 0;
  // E_NOINTERFACE (CONNECT_E_NOCONNECTION in some servers) when the object has no point for it.
  virtual HRESULT FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// A connection point a server object keeps per sink interface; the server calls the sinks
// through Sinks.
class TConnectionPoint final : public TObjectImpl<IConnectionPoint> {
 public:
  // aMaxSinks: more advised at once are refused with CONNECT_E_ADVISELIMIT.
  explicit TConnectionPoint(std::string aIID, size_t aMaxSinks = SIZE_MAX)
      : FIID(std::move(aIID)), FMaxSinks(aMaxSinks) {}

  HRESULT GetConnectionInterface(std::string& aIID) override;
  HRESULT Advise(IUnknown* aSink, uint32_t& aCookie) override;
  HRESULT Unadvise(uint32_t aCookie) override;

  // The advised sinks (as the point's interface) in advise order, each referenced: the server
  // calls them without holding the point's lock, so a sink may unadvise from its callback.
  template <class T>
  std::vector<TComPtr<T>> Sinks() const {
    std::vector<TComPtr<T>> result;
    std::lock_guard lock(FLock);
    for (const auto& [cookie, sink] : FSinks) result.push_back(TComPtr<T>(static_cast<T*>(sink.Get())));
    return result;
  }
  size_t Count() const;

 private:
  const std::string FIID;
  const size_t FMaxSinks;
  mutable std::mutex FLock;
  uint32_t FNextCookie = 1;
  // The sink as the point's interface, kept as IUnknown.
  std::map<uint32_t, TComPtr<IUnknown>> FSinks;
};

// The enumerator a container hands out over its points (a container's points never change).
class TEnumConnectionPoints final : public TObjectImpl<IEnumConnectionPoints> {
 public:
  explicit TEnumConnectionPoints(std::vector<TComPtr<IConnectionPoint>> aPoints, size_t aNextIndex = 0)
      : FPoints(std::move(aPoints)), FNextIndex(aNextIndex) {}

  HRESULT Next(uint32_t aCount, std::vector<TComPtr<IConnectionPoint>>& aElements, uint32_t* aFetched) override;
  HRESULT Skip(uint32_t aCount) override;
  HRESULT Reset() override;
  HRESULT Clone(TComPtr<IEnumConnectionPoints>& aEnum) override;

 private:
  const std::vector<TComPtr<IConnectionPoint>> FPoints;
  size_t FNextIndex;
};

// What a container answers: an enumerator of aPoints, and the point of them whose interface is
// aIID (CONNECT_E_NOCONNECTION when none is).
HRESULT EnumConnectionPointsOf(std::vector<TComPtr<IConnectionPoint>> aPoints, TComPtr<IEnumConnectionPoints>& aEnum);
HRESULT FindConnectionPointOf(const std::vector<TComPtr<IConnectionPoint>>& aPoints, TIID aIID,
                              TComPtr<IConnectionPoint>& aPoint);

}  // namespace km
