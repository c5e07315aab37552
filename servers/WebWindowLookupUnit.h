#pragma once
// How the web requests find what "guid" names and check that the request's user may see it.
// Without users (no user) everything may be seen.
#include "base/GUID.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserUnit.h"
#include "platform/ResourceString.h"

#include <stdexcept>
#include <string>

namespace km {

KM_RESOURCESTRING_EXTERN(SWebObjectNotFound);
KM_RESOURCESTRING_EXTERN(SWebDevicesTreeFrameNotFound);

class EWebObjectNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Объект с идентификатором %s не найден!" with the GUID text.
[[noreturn]] void RaiseWebObjectNotFound(const std::string& aGUIDText);
// Raises EUserAccessDenied with the window's caption when aUser may not see the window.
void AssertWebObjectAccessible(const TUser* aUser, const TGUID& aWindow, const std::string& aCaption);
// Raises EUserAccessDenied naming the right when aUser lacks it.
void AssertWebPermission(const TUser* aUser, TUserPermission aPermission);

struct TWebDevice {
  TDeviceRef Device;
  TDevicesTreeFrameRef DevicesTreeFrame;
};
// The device of the global list with that GUID and its first devices-list window, which aUser
// must be allowed to see. Main thread.
TWebDevice FindWebDevice(const TUser* aUser, const TGUID& aDevice);

void RegisterWebWindowLookupTexts();

}  // namespace km
