#pragma once
// Users, their rights and the windows they may open; "users.ini"; the checks every guarded
// action makes. While no user is defined everything is allowed without logging in.
//
// The users list is read by server threads (credential checks) while the main thread edits
// it: the list and every user carry their own lock, and lookups hand out shared pointers.
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace km {

class TMemIniFile;

enum class TUserPermission : uint8_t {
  upAddDeleteDevices,
  upEditDevicesCommonSettings,
  upEditDevicesExchangeSettings,
  upEditDevicesNotificationsSettings,
  upEditDevicesDataExportSettings,
  upAddDeleteChannels,
  upEditChannels,
  upAddDeleteParameters,
  upEditParametersCommonSettings,
  upEditParametersThresholdsSettings,
  upEditParametersCalculationSettings,
  upEditParametersReadSettings,
  upEditParametersOPCSettings,
  upDeviceControlActions,
  upDeviceAdditionalActions,
  upControlDevicesPoll,
  upViewGridStatistic,
  upViewChartStatistic,
  upViewSummaryStatistic,
  upViewJournal,
  upAddDeleteDevicesTrees,
  upEditDevicesTrees,
  upAddDeleteCharts,
  upEditCharts,
  upAddDeleteGrids,
  upEditGrids,
  upAddDeleteSummaries,
  upEditSummaries,
  upAddDeleteMonitorings,
  upEditMonitorings,
  upAddDeleteJournals,
  upEditJournals,
  upEditNotificationConfiguration,
  upEditMQTTConfiguration,
  upEditWebServerConfiguration,
  upWebServerAccess,
  upEditTCPServerConfiguration,
  upEditOPCServerConfiguration,
  upOPCServerAccess,
  upBackup,
  upRestore,
  upServiceControl,
  upAttachDeattachWindows,
  upChangeLanguage,
};

constexpr int UserPermissionCount = 44;

// The member name, which is also the right's key in "users.ini" ("upBackup").
const char* UserPermissionName(TUserPermission aPermission);
// The right's description in the current language.
std::string UserPermissionText(TUserPermission aPermission);
// Every right in ordinal order.
const std::vector<TUserPermission>& AllUserPermissions();

// A set of rights.
class TUserPermissions {
 public:
  TUserPermissions() = default;
  TUserPermissions(std::initializer_list<TUserPermission> aPermissions) {
    for (auto p : aPermissions) Include(p);
  }
  void Include(TUserPermission aPermission) { FBits |= Bit(aPermission); }
  void Exclude(TUserPermission aPermission) { FBits &= ~Bit(aPermission); }
  bool Contains(TUserPermission aPermission) const { return (FBits & Bit(aPermission)) != 0; }
  int Count() const { return __builtin_popcountll(FBits); }
  bool Empty() const { return FBits == 0; }
  friend bool operator==(const TUserPermissions&, const TUserPermissions&) = default;

 private:
  static uint64_t Bit(TUserPermission aPermission) { return uint64_t(1) << static_cast<unsigned>(aPermission); }
  uint64_t FBits = 0;
};

// A refused right or window: the message names what is missing.
class EUserAccessDenied : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TUser {
 public:
  // A new random GUID, empty name and hash, no flags, rights or objects.
  TUser();
  explicit TUser(const TGUID& aGUID);
  TUser(const TUser&) = delete;
  TUser& operator=(const TUser&) = delete;

  // Copies everything but the GUID.
  void Assign(const TUser& aSource);
  void SaveUser(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  void LoadUser(const TMemIniFile& aMemIniFile, const std::string& aSection);

  TGUID GUID() const;
  std::string Name() const;
  void SetName(const std::string& aValue);
  std::string PasswordHash() const;
  void SetPasswordHash(const std::string& aValue);
  bool Admin() const { return FAdmin.load(); }
  void SetAdmin(bool aValue) { FAdmin.store(aValue); }
  TUserPermissions Permissions() const;
  void SetPermissions(const TUserPermissions& aValue);
  bool AllPermissions() const { return FAllPermissions.load(); }
  void SetAllPermissions(bool aValue) { FAllPermissions.store(aValue); }
  std::vector<TGUID> Objects() const;
  void SetObjects(std::vector<TGUID> aValue);
  bool AllObjects() const { return FAllObjects.load(); }
  void SetAllObjects(bool aValue) { FAllObjects.store(aValue); }
  // The user logged in at this program; never stored.
  bool Logged() const { return FLogged.load(); }
  void SetLogged(bool aValue) { FLogged.store(aValue); }

  bool PermissionPresent(TUserPermission aUserPermission) const;
  bool ObjectAccessible(const TGUID& aObjectGUID) const;
  int GetUserPermissionsCount() const;
  static int GetUserPermissionsTotalCount() { return UserPermissionCount; }
  int GetUserObjectsCount() const;
  // The number of persistent document windows, as the application shell counts them.
  static int GetUserObjectsTotalCount();
  static void SetUserObjectsTotalCounter(std::function<int()> aCounter);
  // "Права: все права" or "Права: 3/44".
  std::string PermissionsText() const;
  std::string ObjectsText() const;

  // The stored form of a new password: salted PBKDF2-HMAC-SHA256,
  // "PBKDF2-SHA256$<iterations>$<salt hex>$<key hex>".
  static std::string HashPassword(const std::string& aPassword);
  static std::string HashPassword(const std::string& aPassword, int aIterations);
  // The unsalted SHA-1 form older files keep: 40 upper-case hexadecimal digits.
  static std::string LegacyPasswordHash(const std::string& aPassword);
  static constexpr int PasswordHashIterations = 600000;
  // A stored hash with more iterations is refused unchecked.
  static constexpr int MaxPasswordHashIterations = 10 * PasswordHashIterations;

  void SetPassword(const std::string& aPassword) { SetPasswordHash(HashPassword(aPassword)); }
  // Whether aPassword is this user's, in either stored form; compared in constant time.
  bool CheckPassword(const std::string& aPassword) const;
  // How many password checks the process made, of every user: a login of an unknown name must
  // cost one as a wrong password does, or the time it takes tells which names exist.
  static uint64_t PasswordChecksMade();
  // True when the stored hash is of the old unsalted form.
  bool LegacyPasswordHashStored() const;

  static std::string UsersConfigFile();

 private:
  mutable std::mutex FLock;
  TGUID FGUID;
  std::string FName;
  std::string FPasswordHash;
  std::atomic<bool> FAdmin{false};
  TUserPermissions FPermissions;
  std::atomic<bool> FAllPermissions{false};
  std::vector<TGUID> FObjects;
  std::atomic<bool> FAllObjects{false};
  std::atomic<bool> FLogged{false};
};

using TUserPtr = std::shared_ptr<TUser>;

// The owning list of users in file order.
class TUsers {
 public:
  TUsers() = default;
  TUsers(const TUsers&) = delete;
  TUsers& operator=(const TUsers&) = delete;

  // A copy of the list as it stands.
  std::vector<TUserPtr> Items() const;
  size_t Count() const;
  bool Empty() const { return Count() == 0; }
  TUserPtr Add(TUserPtr aUser);
  TUserPtr Add() { return Add(std::make_shared<TUser>()); }
  // Removes the user with that GUID; false when there is none.
  bool Delete(const TGUID& aGUID);
  void Clear();

 private:
  mutable std::shared_mutex FLock;
  std::vector<TUserPtr> FItems;
};

// The process-wide list, created and loaded by the application shell and the service at start.
extern std::unique_ptr<TUsers> Users;

// Appends the users of "users.ini" (User0, User1, ... while the section exists).
void LoadUsers();
// Rewrites "users.ini" from the list.
void SaveUsers();
TUserPtr FindUserByGUID(const TGUID& aGUID);
// The first user of that exact name whose password matches. A password found in the old
// unsalted form is re-hashed in the new form and the file saved.
TUserPtr FindUserByCredentials(const std::string& aName, const std::string& aPassword);
TUserPtr LoggedUser();
// Checks the credentials like FindUserByCredentials; on success the user becomes the one
// logged in (every other user loses the flag).
TUserPtr LoginUser(const std::string& aName, const std::string& aPassword);
void LogoutUser();

bool UserPermissionPresent(TUserPermission aPermission);
// Raises EUserAccessDenied naming the right when the logged user lacks it.
void AssertUserPermission(TUserPermission aPermission);
// The message of that refusal, for checks of users other than the logged one (server clients).
std::string PermissionNotAllowedText(TUserPermission aPermission);
// The message of a refused object, for checks of users other than the logged one.
std::string ObjectNotAccessibleText(const std::string& aObjectName);
bool UserObjectAccessible(const TGUID& aObjectGUID);
void AssertUserObjectAccessible(const TGUID& aObjectGUID, const std::string& aObjectName);

// Texts the statistics exports put under a report: filled with the user's name and the time.
KM_RESOURCESTRING_EXTERN(SReportCreatedByUser);
// The words of a user's rights and windows, in his summaries and in the users dialog.
KM_RESOURCESTRING_EXTERN(SPermissions);
KM_RESOURCESTRING_EXTERN(SObjects);

}  // namespace km
