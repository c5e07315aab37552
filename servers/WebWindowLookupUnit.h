#pragma once
// The checks every web request makes of the window, device or object it names, for the user it
// runs for (none while no users are defined: everything may be seen, every right is held).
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

// "Объект с идентификатором %s не найден!" with the GUID as the request gave it.
[[noreturn]] void RaiseWebObjectNotFound(const std::string& aGUIDText);
// Whether the user may see the window (or the object) of that GUID.
bool WebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID);
// Raises the access message with the window's caption unless the user may see it.
void AssertWebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID, const std::string& aCaption);
bool WebPermissionPresent(const TUserPtr& aUser, TUserPermission aPermission);
// Raises the rights message naming the right unless the user holds it.
void AssertWebPermission(const TUserPtr& aUser, TUserPermission aPermission);

struct TWebDevice {
  TDeviceRef Device;
  TDevicesTreeFrameRef DevicesTreeFrame;
};
// The device of the global list with that GUID and its first devices-list window, which aUser
// must be allowed to see. Main thread.
TWebDevice FindWebDevice(const TUserPtr& aUser, const TGUID& aDevice);

void RegisterWebWindowLookupTexts();

}  // namespace km
