#include "servers/WebWindowLookupUnit.h"

#include "base/LanguageManagerUnit.h"

namespace km {

KM_RESOURCESTRING(SWebObjectNotFound, "Объект с идентификатором %s не найден!");
KM_RESOURCESTRING(SWebDevicesTreeFrameNotFound, "Не найдено окно списка устройств прибора!");

void RaiseWebObjectNotFound(const std::string& aGUIDText) {
  throw EWebObjectNotFound(LoadResStringFormat(SWebObjectNotFound, {aGUIDText}));
}

bool WebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID) { return !aUser || aUser->ObjectAccessible(aGUID); }

void AssertWebObjectAccessible(const TUserPtr& aUser, const TGUID& aGUID, const std::string& aCaption) {
  if (!WebObjectAccessible(aUser, aGUID)) throw EUserAccessDenied(ObjectNotAccessibleText(aCaption));
}

bool WebPermissionPresent(const TUserPtr& aUser, TUserPermission aPermission) {
  return !aUser || aUser->PermissionPresent(aPermission);
}

void AssertWebPermission(const TUserPtr& aUser, TUserPermission aPermission) {
  if (!WebPermissionPresent(aUser, aPermission)) throw EUserAccessDenied(PermissionNotAllowedText(aPermission));
}

TWebDevice FindWebDevice(const TUserPtr& aUser, const TGUID& aDevice) {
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
