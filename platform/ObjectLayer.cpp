/*
 * Carries the working half of an in-process, COM-style object layer: texts for result codes,
 * numeric conversion of variants, a registry of server classes and connection points for
 * callbacks. A server registers a factory; a client turns a ProgID into a class id, hands that to
 * CreateInstance and receives the interface it asked for, already referenced. Callbacks go the
 * other way: the client advises a sink and the server calls it later. The registry is one list for
 * the whole process behind ClassesLock, while each connection point has a mutex of its own.
 * Factories, Registered checks and sink releases run outside these locks, so they may call back
 * into the layer.
 */
#include "platform/ObjectLayer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

namespace km {

// ---- Result codes ----------------------------------------------------------------------------

std::string SystemResultText(HRESULT aResult) {
  const char* text = "";
  switch (aResult) {
    case S_OK: text = "The operation completed successfully"; break;
    case S_FALSE: text = "The operation completed with a partial result"; break;
    case E_NOTIMPL: text = "Not implemented"; break;
    case E_NOINTERFACE: text = "No such interface supported"; break;
    case E_POINTER: text = "Invalid pointer"; break;
    case E_FAIL: text = "Unspecified error"; break;
    case E_ACCESSDENIED: text = "Access is denied"; break;
    case E_OUTOFMEMORY: text = "Not enough memory"; break;
    case E_INVALIDARG: text = "The parameter is incorrect"; break;
    case E_UNEXPECTED: text = "Catastrophic failure"; break;
    case CO_E_OBJNOTCONNECTED: text = "Object is not connected to server"; break;
    case REGDB_E_CLASSNOTREG: text = "Class not registered"; break;
    case CONNECT_E_NOCONNECTION: text = "There is no connection for this connection ID"; break;
    case CONNECT_E_CANNOTCONNECT: text = "The sink does not support the connection point's interface"; break;
    case CONNECT_E_ADVISELIMIT: text = "The connection point has reached its limit of connections"; break;
    case RPC_E_SERVER_UNAVAILABLE: text = "The RPC server is unavailable"; break;
    default: break;
  }
  return text;
}

std::string ResultCodeText(HRESULT aResult) {
  std::string text = SystemResultText(aResult);
  if (text.empty()) text = "Unspecified error";
  char code[16];
  // The cast keeps the bit pattern of a negative code, so E_FAIL ends as "Unspecified error
  // (80004005)". Eight digits and the terminator fit the buffer.
  std::snprintf(code, sizeof code, "%08X", static_cast<uint32_t>(aResult));
  return text + " (" + code + ")";
}

EOleSysError::EOleSysError(HRESULT aErrorCode) : EOleSysError(aErrorCode, ResultCodeText(aErrorCode)) {}

EOleSysError::EOleSysError(HRESULT aErrorCode, const std::string& aMessage)
    : std::runtime_error(aMessage), FErrorCode(aErrorCode) {}

HRESULT OleCheck(HRESULT aResult) {
  // Only negative codes throw; S_FALSE passes through, so a caller can still tell a partial result
  // from a full one.
  if (FAILED(aResult)) throw EOleSysError(aResult);
  return aResult;
}

// ---- Variants ----------------------------------------------------------------------------------

TVariant TVariant::Null() { return TVariant(VT_NULL, std::monostate{}); }
// Int and UInt need factories because the constructors for the same C++ types give VT_I4 and
// VT_UI4. Equality compares the type code too, so Int(5) differs from TVariant(int32_t{5}).
TVariant TVariant::Int(int32_t aValue) { return TVariant(VT_INT, aValue); }
TVariant TVariant::UInt(uint32_t aValue) { return TVariant(VT_UINT, aValue); }
TVariant TVariant::Date(double aDays) { return TVariant(VT_DATE, aDays); }

// Goes by the type code, not by the C++ type held. VT_DATE is in neither this list nor VarIsFloat,
// so a date is not numeric here although it is stored as a double.
bool VarIsOrdinal(const TVariant& aValue) {
  switch (aValue.VarType()) {
    case VT_BOOL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return true;
    default: return false;
  }
}

bool VarIsFloat(const TVariant& aValue) { return aValue.VarType() == VT_R4 || aValue.VarType() == VT_R8; }

bool VarIsNumeric(const TVariant& aValue) { return VarIsOrdinal(aValue) || VarIsFloat(aValue); }

namespace {

// Must stay noreturn in effect: callers go on after their check as if the value were good. The
// source type appears as its number, so a null asked for as a Double reads "type (1) into type
// (Double)".
[[noreturn]] void CannotConvert(const TVariant& aValue, const char* aTarget) {
  throw EVariantError("Could not convert variant of type (" + std::to_string(aValue.VarType()) + ") into type (" +
                      aTarget + ")");
}

// Text as a number: optional blanks around, a point for the decimals. Bounded by what a number
// can be written with.
double TextToDouble(const TVariant& aValue, const std::string& aText, const char* aTarget) {
  // The length is checked before trimming, so surrounding blanks count towards the 400.
  if (aText.size() > 400) CannotConvert(aValue, aTarget);
  size_t begin = 0;
  size_t end = aText.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(aText[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(aText[end - 1]))) --end;
  // from_chars accepts a minus sign but no leading plus, so the plus is stepped over here.
  if (begin < end && aText[begin] == '+') ++begin;
  double result = 0;
  const auto [last, error] = std::from_chars(aText.data() + begin, aText.data() + end, result);
  // The whole trimmed text must be used up: "12abc" and "1,5" stop early and are refused. The
  // isfinite test is needed because from_chars also reads "inf" and "nan".
  if (begin == end || error != std::errc() || last != aText.data() + end || !std::isfinite(result))
    CannotConvert(aValue, aTarget);
  return result;
}

}  // namespace

double VariantToDouble(const TVariant& aValue) {
  // Null and empty both hold monostate, so only the type code tells them apart; without this test
  // null would convert to 0 below.
  if (aValue.VarType() == VT_NULL) CannotConvert(aValue, "Double");
  return std::visit(
      [&](const auto& aHeld) -> double {
        using T = std::decay_t<decltype(aHeld)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return aHeld ? -1 : 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return TextToDouble(aValue, aHeld, "Double");
        } else {
          return static_cast<double>(aHeld);
        }
      },
      aValue.Value());
}

int64_t VariantToInt64(const TVariant& aValue) {
  if (aValue.VarType() == VT_NULL) CannotConvert(aValue, "Int64");
  auto fromDouble = [&](double aDouble) -> int64_t {
    // Rounding comes before the range test, so the test sees the value that is really cast. In the
    // default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(aDouble);
    // 2^63 is the first double beyond the range.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
      CannotConvert(aValue, "Int64");
    // A cast of a double outside the target range is undefined behaviour, so it must stay behind
    // the check above.
    return static_cast<int64_t>(rounded);
  };
  return std::visit(
      [&](const auto& aHeld) -> int64_t {
        using T = std::decay_t<decltype(aHeld)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          // The Boolean needs its own branch: the generic cast at the end would turn true into 1
          // instead of -1.
          return aHeld ? -1 : 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Text takes the floating-point path, so "1e3" gives 1000 and "2.5" gives 2.
          return fromDouble(TextToDouble(aValue, aHeld, "Int64"));
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          return fromDouble(aHeld);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          // uint64_t is the one integer type held whose values can exceed int64_t; the others fit
          // and go straight to the cast below.
          if (aHeld > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) CannotConvert(aValue, "Int64");
          return static_cast<int64_t>(aHeld);
        } else {
          return static_cast<int64_t>(aHeld);
        }
      },
      aValue.Value());
}

// ---- Server classes ----------------------------------------------------------------------------

namespace {

std::string UpperCase(std::string_view aText) {
  std::string result(aText);
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char
  // for bytes above 127.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Guards the list returned by Classes(), and must be held for as long as that reference is used.
// It is not recursive: calling a factory or a Registered check under it would deadlock as soon as
// that code registered a class.
std::mutex ClassesLock;
std::vector<TServerClass>& Classes() {
  // Built on first use, so a registration made during static initialisation of another source file
  // finds the list ready.
  static std::vector<TServerClass> classes;
  return classes;
}

}  // namespace

void RegisterServerClass(TServerClass aClass) {
  // Ids are stored in upper case, so the lookups by id need only fold their argument and compare
  // for equality. A replaced class keeps its place in the list.
  aClass.ClassID = UpperCase(aClass.ClassID);
  std::lock_guard lock(ClassesLock);
  auto& classes = Classes();
  auto found = std::find_if(classes.begin(), classes.end(), [&](const auto& c) { return c.ClassID == aClass.ClassID; });
  if (found != classes.end())
    *found = std::move(aClass);
  else
    classes.push_back(std::move(aClass));
}

void RevokeServerClass(std::string_view aClassID) {
  const std::string id = UpperCase(aClassID);
  std::lock_guard lock(ClassesLock);
  std::erase_if(Classes(), [&](const auto& c) { return c.ClassID == id; });
}

std::vector<TServerClass> ServerClasses() {
  std::lock_guard lock(ClassesLock);
  // Returns a copy made under the lock; callers can walk it and call its functions while other
  // threads register or revoke.
  return Classes();
}

HRESULT CLSIDFromProgID(std::string_view aProgID, std::string& aClassID) {
  aClassID.clear();
  const std::string progID = UpperCase(aProgID);
  // Walks a copy, so Registered runs without the lock. A matching class that may not be activated
  // does not end the search: a later one with the same ProgID can still answer.
  for (const auto& c : ServerClasses())
    if (!c.ProgID.empty() && UpperCase(c.ProgID) == progID && (!c.Registered || c.Registered())) {
      aClassID = c.ClassID;
      return S_OK;
    }
  return REGDB_E_CLASSNOTREG;
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The zeroed array and the byte held back keep the name terminated even if gethostname fills all
  // the space it is given.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

HRESULT CreateInstance(std::string_view aClassID, std::string_view aHost, TIID aIID, void** aObject) {
  if (aObject == nullptr) return E_POINTER;
  *aObject = nullptr;
  if (!aHost.empty() && UpperCase(aHost) != UpperCase(ComputerName())) return RPC_E_SERVER_UNAVAILABLE;
  std::function<TComPtr<IUnknown>()> factory;
  std::function<bool()> registered;
  {
    const std::string id = UpperCase(aClassID);
    std::lock_guard lock(ClassesLock);
    for (const auto& c : Classes())
      if (c.ClassID == id) {
        // Copying both functions lets them run after the lock is gone, and a class revoked
        // meanwhile can still finish this activation.
        factory = c.Factory;
        registered = c.Registered;
      }
  }
  // The record is read outside the registry's lock: it may be a file.
  if (!factory || (registered && !registered())) return REGDB_E_CLASSNOTREG;
  // Made outside the registry's lock: a server's constructor may register classes of its own.
  TComPtr<IUnknown> object = factory();
  if (!object) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference before the local one is dropped on return. If the
  // interface is missing, that drop frees the new object unless something else holds it.
  return object->QueryInterface(aIID, aObject);
}

// ---- Connection points -------------------------------------------------------------------------

HRESULT TConnectionPoint::GetConnectionInterface(std::string& aIID) {
  aIID = FIID;
  return S_OK;
}

HRESULT TConnectionPoint::Advise(IUnknown* aSink, uint32_t& aCookie) {
  aCookie = 0;
  if (aSink == nullptr) return E_POINTER;
  void* sink = nullptr;
  if (FAILED(aSink->QueryInterface(FIID, &sink)) || sink == nullptr) return CONNECT_E_CANNOTCONNECT;
  // The interface asked for derives from IUnknown alone, which starts the object it points into.
  auto held = TComPtr<IUnknown>::Attach(static_cast<IUnknown*>(sink));
  std::lock_guard lock(FLock);
  // The lock was declared after the held sink and is therefore destroyed first, so a refused sink
  // is released with the mutex already free.
  if (FSinks.size() >= FMaxSinks) return CONNECT_E_ADVISELIMIT;
  aCookie = FNextCookie++;
  FSinks.emplace(aCookie, std::move(held));
  return S_OK;
}

HRESULT TConnectionPoint::Unadvise(uint32_t aCookie) {
  TComPtr<IUnknown> sink;
  {
    std::lock_guard lock(FLock);
    auto found = FSinks.find(aCookie);
    if (found == FSinks.end()) return CONNECT_E_NOCONNECTION;
    // Moving the reference out keeps erase from releasing the sink under the lock. A list taken
    // earlier from Sinks has references of its own, so a callback can still arrive after Unadvise
    // returns.
    sink = std::move(found->second);
    FSinks.erase(found);
  }
  // The sink is released outside the lock: its last release may free an object that unadvises more.
  return S_OK;
}

size_t TConnectionPoint::Count() const {
  std::lock_guard lock(FLock);
  return FSinks.size();
}

HRESULT TEnumConnectionPoints::Next(uint32_t aCount, std::vector<TComPtr<IConnectionPoint>>& aElements,
                                    uint32_t* aFetched) {
  uint32_t fetched = 0;
  // With three points, Next(2) yields two and S_OK, and a second Next(2) yields one and S_FALSE.
  // Asking for zero gives S_OK even at the end.
  while (fetched < aCount && FNextIndex < FPoints.size()) {
    aElements.push_back(FPoints[FNextIndex++]);
    ++fetched;
  }
  if (aFetched) *aFetched = fetched;
  return fetched == aCount ? S_OK : S_FALSE;
}

HRESULT TEnumConnectionPoints::Skip(uint32_t aCount) {
  // Compares with what remains instead of adding first, which cannot overflow. The subtraction
  // relies on FNextIndex never passing the size, which Next and Skip both keep. At position 3 of
  // 5, Skip(2) reaches the end with S_OK, while Skip(3) stops there with S_FALSE.
  if (aCount > FPoints.size() - FNextIndex) {
    FNextIndex = FPoints.size();
    return S_FALSE;
  }
  FNextIndex += aCount;
  return S_OK;
}

HRESULT TEnumConnectionPoints::Reset() {
  FNextIndex = 0;
  return S_OK;
}

HRESULT TEnumConnectionPoints::Clone(TComPtr<IEnumConnectionPoints>& aEnum) {
  // The temporary from MakeObject lives to the end of the statement, by when aEnum has its own
  // reference. The clone copies the list and then moves independently of this enumerator.
  aEnum = TComPtr<IEnumConnectionPoints>(MakeObject<TEnumConnectionPoints>(FPoints, FNextIndex).Get());
  return S_OK;
}

HRESULT EnumConnectionPointsOf(std::vector<TComPtr<IConnectionPoint>> aPoints, TComPtr<IEnumConnectionPoints>& aEnum) {
  aEnum = TComPtr<IEnumConnectionPoints>(MakeObject<TEnumConnectionPoints>(std::move(aPoints)).Get());
  return S_OK;
}

HRESULT FindConnectionPointOf(const std::vector<TComPtr<IConnectionPoint>>& aPoints, TIID aIID,
                              TComPtr<IConnectionPoint>& aPoint) {
  // Drops whatever the caller's slot held, so it is empty after a failed search.
  aPoint.Reset();
  for (const auto& point : aPoints) {
    std::string iid;
    // The comparison is exact, case included, so aIID must be spelled as the point was given it.
    if (SUCCEEDED(point->GetConnectionInterface(iid)) && iid == aIID) {
      aPoint = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace km
