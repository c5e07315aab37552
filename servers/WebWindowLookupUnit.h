#pragma once
// The checks every web request makes of the window or object it names, for the user it runs for
// (none while no users are defined: everything may be seen, every right is held).
#include "base/GUID.h"
#include "model/UserUnit.h"
#include "platform/ResourceString.h"

#include <string>

namespace km {

// "Объект с идентификатором %s не найден!" with the GUID as the request gave it.
[[noreturn]] void RaiseWebObjectNotFound(const std::string& aGUIDText);
// Whether the user may see the window (or the object) of that GUID.
bool WebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID);
// Raises the access message with the window's caption unless the user may see it.
void AssertWebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID, const std::string& aCaption);
bool WebPermissionPresent(const TUserPtr& aUser, TUserPermission aPermission);
// Raises the rights message naming the right unless the user holds it.
void AssertWebPermission(const TUserPtr& aUser, TUserPermission aPermission);

KM_RESOURCESTRING_EXTERN(SWebObjectNotFound);

}  // namespace km
