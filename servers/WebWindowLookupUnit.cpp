#include "servers/WebWindowLookupUnit.h"

#include "base/LanguageManagerUnit.h"

namespace km {

KM_RESOURCESTRING(SWebObjectNotFound, "Объект с идентификатором %s не найден!");
KM_RESOURCESTRING(SWebDevicesTreeFrameNotFound, "Не найдено окно списка устройств прибора!");

void RaiseWebObjectNotFound(const std::string& aGUIDText) {
  throw EWebObjectNotFound(LoadResStringFormat(SWebObjectNotFound, {aGUIDText}));
}

void AssertWebObjectAccessible(const TUser* aUser, const TGUID& aWindow, const std::string& aCaption) {
  if (aUser && !aUser->ObjectAccessible(aWindow)) throw EUserAccessDenied(ObjectNotAccessibleText(aCaption));
}

void AssertWebPermission(const TUser* aUser, TUserPermission aPermission) {
  if (aUser && !aUser->PermissionPresent(aPermission)) throw EUserAccessDenied(PermissionNotAllowedText(aPermission));
}

TWebDevice FindWebDevice(const TUser* aUser, const TGUID& aDevice) {
  TWebDevice found;
  found.Device = FindDevice(aDevice);
  if (!found.Device) RaiseWebObjectNotFound(GUIDToString(aDevice));
  found.DevicesTreeFrame = FindDevicesTreeFrame(*found.Device);
  if (!found.DevicesTreeFrame) throw EWebObjectNotFound(LoadResString(SWebDevicesTreeFrameNotFound));
  AssertWebObjectAccessible(aUser, found.DevicesTreeFrame->GUID(), found.DevicesTreeFrame->Caption());
  return found;
}

void RegisterWebWindowLookupTexts() {
  AddEnglishResourceStrings({
      {&SWebObjectNotFound, "Object with GUID %s not found!"},
      {&SWebDevicesTreeFrameNotFound, "Device tree form not found!"},
  });
}

}  // namespace km
