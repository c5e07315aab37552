/*
 * Turns the user model's answers into yes/no checks and exceptions for web requests. The Assert
 * functions throw EUserAccessDenied when the matching check says no.
 */
#include "servers/WebWindowLookupUnit.h"

#include "base/LanguageManagerUnit.h"

#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SWebObjectNotFound, "Объект с идентификатором %s не найден!");

void RaiseWebObjectNotFound(const std::string& aGUIDText) {
  throw std::runtime_error(LoadResStringFormat(SWebObjectNotFound, {aGUIDText}));
}

// The null test comes first, so a request without a user passes and the pointer is not followed.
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

void RegisterWebWindowLookupTexts() {
  // Both texts are formatted with the same single argument, so each needs exactly one %s.
  AddEnglishResourceStrings({{&SWebObjectNotFound, "Object with GUID %s not found!"}});
}

}  // namespace km
