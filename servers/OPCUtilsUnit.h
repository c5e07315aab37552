#pragma once
// What every OPC object of the server shares: the result codes and their English texts, the
// quality of a parameter's value, the local-time and file-time conversions, the relative time
// texts of historical reads, and the file-name masks of the area browser.
#include "base/DateUtils.h"
#include "platform/ObjectLayer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace km {

class TParameter;

// The server's own codes: an interface family switched off, an object the user may not reach.
constexpr HRESULT XMV_E_DA2INACTIVE = static_cast<HRESULT>(0xA0510101u);
constexpr HRESULT XMV_E_HDAINACTIVE = static_cast<HRESULT>(0xA0510102u);
constexpr HRESULT XMV_E_AEINACTIVE = static_cast<HRESULT>(0xA0510103u);
constexpr HRESULT XMV_E_OBJECTINACCESSIBLE = static_cast<HRESULT>(0xA0510201u);

constexpr HRESULT OPC_S_INUSE = static_cast<HRESULT>(0x0004000Fu);
constexpr HRESULT OPC_E_INVALIDITEMID = static_cast<HRESULT>(0xC0040008u);
constexpr HRESULT OPC_E_UNKNOWNITEMID = static_cast<HRESULT>(0xC0040007u);
constexpr HRESULT OPC_E_INVALID_PID = static_cast<HRESULT>(0xC0040203u);
constexpr HRESULT OPC_E_DUPLICATENAME = static_cast<HRESULT>(0xC004000Cu);
constexpr HRESULT OPC_E_INVALIDHANDLE = static_cast<HRESULT>(0xC0040001u);
constexpr HRESULT OPC_E_BADTYPE = static_cast<HRESULT>(0xC0040004u);
constexpr HRESULT OPC_E_BADRIGHTS = static_cast<HRESULT>(0xC0040006u);
// Historical reads.
constexpr HRESULT OPC_S_NODATA = static_cast<HRESULT>(0x40041002u);
constexpr HRESULT OPC_S_MOREDATA = static_cast<HRESULT>(0x40041003u);
constexpr HRESULT OPC_S_CURRENTVALUE = static_cast<HRESULT>(0x40041005u);
constexpr HRESULT OPC_E_INVALIDATTRID = static_cast<HRESULT>(0xC004100Cu);
constexpr HRESULT OPC_W_NOFILTER = static_cast<HRESULT>(0x80041007u);

// Runs a client's call on the main thread (handed over from any other) and turns what it raises
// into a result code: a client is never raised to.
HRESULT OPCCallOnMainThread(const std::function<HRESULT()>& aCall);

// The English text of an OPC code or of the server's own; a system code gets the layer's text
// without a final full stop; a code nobody knows, the empty string.
std::string OPCErrorText(HRESULT aCode);

// The quality byte of the parameter's present value: good, configuration error, out of service,
// bad, or waiting for the first data.
uint8_t OPCParameterQuality(const TParameter& aParameter);

// A local date and time as a UTC file time and back, with the zone rules in force at that date.
int64_t LocalDateTimeToFileTime(TDateTime aLocal);
TDateTime FileTimeToLocalDateTime(int64_t aFileTime);
// A stored timestamp as an OPC time stamp: rounded to the nearest whole second (halves to even).
int64_t UnixMsToOPCFileTime(int64_t aUnixMs);
// Unix milliseconds rounded to the nearest whole second (halves to even).
int64_t RoundToWholeSecondsMs(int64_t aUnixMs);

// A relative time of historical reads ("NOW", "DAY-1D+8H", "MONTH+1MO-1D", ...) against aNow,
// or against the present local time. False for any text that is not one; never raises.
bool ParseOPCHDATime(std::string_view aText, TDateTime& aDateTime, TDateTime aNow);
bool ParseOPCHDATime(std::string_view aText, TDateTime& aDateTime);

// A file-name mask: "*" any run, "?" one character, "[...]" one of a set ("a-z" ranges, "!" in
// front negates); letters compare without regard to case; no escape character, since the names
// matched hold backslashes.
bool MatchesMask(std::string_view aText, std::string_view aMask);

}  // namespace km
