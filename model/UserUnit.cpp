/*
 * Decides who may do what in the program: it holds the users with their rights and permitted
 * objects, checks passwords and keeps the list in an ini file. LoadUsers fills the shared list,
 * LoginUser finds a user by name and password and flags him as logged in, and the permission and
 * object checks then look up the flagged user and ask him. Edits stay in memory until SaveUsers
 * runs. The list, each user and the file have separate locks; a user's lock may be taken while the
 * list's or the file's is held, so code holding a user's lock must not ask for either of them.
 */
#include "model/UserUnit.h"

#include <atomic>

#include "base/IniFilesClassHelperUnit.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/JournalUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <filesystem>

namespace km {

namespace {

// One row per right: its key in the ini file, its Russian description and the English one that
// RegisterUserTexts adds.
struct TPermissionEntry {
  const char* Name;
  TResourceString Text;
  const char* English;  // nullptr: the Russian text is shown in both languages
};

// Rows are found by the enum's ordinal, so their order must be exactly that of TUserPermission:
// upAddDeleteDevices is row 0 and upChangeLanguage row 43. Swapping two rows would store one right
// under the other's key and show the wrong description. Name is also what LoadUser looks for, so
// renaming a key drops that right from files already saved.
const TPermissionEntry PermissionEntries[UserPermissionCount] = {
    {"upAddDeleteDevices", {"Добавление или удаление приборов"}, "Add or remove devices"},
    {"upEditDevicesCommonSettings", {"Изменение общих настроек приборов"}, "Edit devices common settings"},
    {"upEditDevicesExchangeSettings",
     {"Изменение настроек обмена данными с приборами"},
     "Edit devices communication settings"},
    {"upEditDevicesNotificationsSettings",
     {"Изменение настроек оповещений приборов"},
     "Edit devices notifications settings"},
    {"upEditDevicesDataExportSettings",
     {"Изменение настроек экспорта данных приборов"},
     "Edit devices data export settings"},
    {"upAddDeleteChannels", {"Добавление или удаление каналов"}, "Add or delete channels"},
    {"upEditChannels", {"Изменение настроек каналов"}, "Edit channels settings"},
    {"upAddDeleteParameters", {"Добавление или удаление параметров"}, "Add or delete parameters"},
    {"upEditParametersCommonSettings", {"Изменение общих настроек параметров"}, "Edit parameters common settings"},
    {"upEditParametersThresholdsSettings",
     {"Изменение настроек пороговых значений параметров"},
     "Edit parameters thresholds"},
    {"upEditParametersCalculationSettings",
     {"Изменение настроек пересчёта вычисляемых параметров"},
     "Edit parameters calculation settings"},
    {"upEditParametersReadSettings",
     {"Изменение настроек вычитывания измеряемых параметров"},
     "Edit parameters read settings"},
    {"upEditParametersOPCSettings",
     {"Изменение настроек получения данных OPC-параметров"},
     "Edit parameters OPC settings"},
    {"upDeviceControlActions",
     {"Доступ к пунктам меню \"Управление прибором\""},
     "Access to the \"Device control\" device menu items"},
    {"upDeviceAdditionalActions",
     {"Доступ к пунктам меню \"Допольнительные действия\""},
     "Access to the \"Additional actions\" device menu items"},
    {"upControlDevicesPoll",
     {"Запуск/остановка опроса приборов и сопутствующие действия"},
     "Start or stop device poll and related actions"},
    {"upViewGridStatistic", {"Просмотр и экспорт статистики в табличной форме"}, "View and export grid statistics"},
    {"upViewChartStatistic", {"Просмотр и экспорт статистики в графической форме"}, "View and export chart statistics"},
    {"upViewSummaryStatistic", {"Просмотр и экспорт сводок статистики"}, "View and export statistics summary"},
    {"upViewJournal", {"Просмотр и экспорт журнала событий программы"}, "View and export event journal"},
    {"upAddDeleteDevicesTrees", {"Добавление или удаление окон списков устройств"}, "Add or delete device tree forms"},
    {"upEditDevicesTrees", {"Изменение настроек окон списков устройств"}, "Edit device tree forms"},
    {"upAddDeleteCharts",
     {"Добавление или удаление окон просмотра статистики в графической форме"},
     "Add or delete chart statistics forms"},
    {"upEditCharts",
     {"Изменение настроек окон просмотра статистики в графической форме"},
     "Edit chart statistics forms"},
    {"upAddDeleteGrids",
     {"Добавление или удаление окон просмотра статистики в табличной форме"},
     "Add or delete grid statistics forms"},
    {"upEditGrids", {"Изменение настроек окон просмотра статистики в табличной форме"}, "Edit grid statistics forms"},
    {"upAddDeleteSummaries",
     {"Добавление или удаление окон просмотра сводок статистики"},
     "Add or delete statistics summary forms"},
    {"upEditSummaries", {"Изменение настроек окон просмотра сводок статистики"}, "Edit statistics summary forms"},
    {"upAddDeleteMonitorings",
     {"Добавление или удаление окон мониторинг и их элементов"},
     "Add or delete monitoring forms"},
    {"upEditMonitorings", {"Изменение настроек окон мониторинга и их элементов"}, "Edit monitoring forms"},
    {"upAddDeleteJournals",
     {"Добавление или удаление окон просмотра журнала событий"},
     "Add or delete event journal forms"},
    {"upEditJournals", {"Изменение настроек окон просмотра журнала событий"}, "Edit event journal forms"},
    {"upEditNotificationConfiguration", {"Изменение конфигурации оповещений"}, "Edit notification configuration"},
    {"upEditMQTTConfiguration",
     {"Изменение настроек подключения к MQTT-брокеру"},
     "Edit MQTT-broker connection configuration"},
    {"upEditWebServerConfiguration", {"Изменение конфигурации веб-сервера"}, "Edit web server configuration"},
    {"upWebServerAccess", {"Доступ к веб-серверу"}, "Access to the web server"},
    {"upEditTCPServerConfiguration", {"Изменение конфигурации TCP-сервера"}, "Edit TCP server configuration"},
    {"upEditOPCServerConfiguration", {"Изменение конфигурации OPC-сервера"}, "Edit OPC server configuration"},
    {"upOPCServerAccess", {"Доступ к OPC-серверу"}, "Access to the OPC server"},
    {"upBackup",
     {"Создание резервной копии конфигурации и баз данных"},
     "Creating a backup copy of the configuration and databases"},
    {"upRestore",
     {"Восстановление конфигурации и баз данных из резервной копии"},
     "Restoring configuration and databases from a backup"},
    {"upServiceControl", {"Запуск и остановка службы Kavex Merovia"}, "Start or stop Kavex Merovia service/daemon"},
    {"upAttachDeattachWindows",
     {"Отсоединение/присоединение/перемещение окон и вкладок программы"},
     "Detaching/attaching/moving program windows and tabs"},
    {"upChangeLanguage", {"Изменение языка программы"}, nullptr},
};

KM_RESOURCESTRING(SAllPermissions, "все права");
KM_RESOURCESTRING(SAllObjects, "все объекты");
// The one %s here and in the next text is filled by LoadResStringFormat, so a translation needs
// the same placeholder.
KM_RESOURCESTRING(SPermissionNotAllowed, "\"%s\" отсутствует в списке прав текущего пользователя!");
KM_RESOURCESTRING(SObjectNotAccessible, "Текущий пользователь не имеет доступа к объекту \"%s\"!");

// First field of the stored hash. CheckPassword compares it exactly, so changing it would make
// every hash stored in this form stop matching.
constexpr std::string_view PBKDF2Scheme = "PBKDF2-SHA256";
constexpr size_t SaltBytes = 16;
// Length of the derived key: 32 bytes, stored as 64 hexadecimal digits. CheckPassword refuses a
// stored key of another length.
constexpr size_t KeyBytes = 32;

// Writes two upper-case digits per byte, high half first: 0xAF gives 10 and 15, so "AF". The upper
// case matters, because CheckPassword upper-cases the stored text before comparing it with this
// output.
std::string Hex(const unsigned char* aData, size_t aSize) {
  static const char digits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(aSize * 2);
  for (size_t i = 0; i < aSize; ++i) {
    // The upper four bits select the first digit, the lower four the second; both indexes stay
    // within 0 to 15.
    result += digits[aData[i] >> 4];
    result += digits[aData[i] & 15];
  }
  return result;
}

// True for an empty text too, so callers check the length themselves. The cast to unsigned char is
// needed because isxdigit is undefined for negative values, which bytes above 127 are where char
// is signed.
bool IsHex(std::string_view aText) {
  return std::all_of(aText.begin(), aText.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Turns pairs of digits back into bytes, in either letter case: "0aFF" gives 10 and 255. An odd
// length or a foreign character returns false and leaves aBytes as it was; an empty text succeeds
// with no bytes.
bool UnHex(std::string_view aText, std::vector<unsigned char>& aBytes) {
  // Checking the digits first also means that std::stoi below gets two valid ones each time and
  // cannot throw.
  if (aText.size() % 2 != 0 || !IsHex(aText)) return false;
  aBytes.clear();
  for (size_t i = 0; i < aText.size(); i += 2)
    aBytes.push_back(static_cast<unsigned char>(std::stoi(std::string(aText.substr(i, 2)), nullptr, 16)));
  return true;
}

// Derives the key and returns it as 64 upper-case digits. The result depends on password, salt and
// iteration count alike, so a check must repeat the call with the stored salt and count. Both
// callers make sure that aIterations is at least 1.
std::string PBKDF2(const std::string& aPassword, const unsigned char* aSalt, size_t aSaltSize, int aIterations) {
  unsigned char key[KeyBytes];
  if (PKCS5_PBKDF2_HMAC(aPassword.data(), static_cast<int>(aPassword.size()), aSalt, static_cast<int>(aSaltSize),
                        aIterations, EVP_sha256(), sizeof key, key) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return Hex(key, sizeof key);
}

// CRYPTO_memcmp takes a time that does not depend on where the texts differ. It reads the same
// number of bytes from both, hence the length test first; the length tells nothing, as it is fixed
// for each stored form.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A SHA-1 digest has 20 bytes, so 40 digits. The newer form contains '$', which IsHex refuses, so
// the two forms cannot be confused.
bool IsLegacyHash(std::string_view aHash) { return aHash.size() == 40 && IsHex(aHash); }

// Keeps LoadUsers from reading the file while SaveUsers in another thread is rewriting it. As a
// local static it is created at first use, which the language makes thread-safe.
std::mutex& UsersFileLock() {
  static std::mutex lock;
  return lock;
}

// Holds the function set by SetUserObjectsTotalCounter; empty until then.
std::function<int()>& UserObjectsTotalCounter() {
  static std::function<int()> counter;
  return counter;
}

}  // namespace

// These three stand outside the unnamed namespace because the header declares them for use by
// other units.
KM_RESOURCESTRING(SReportCreatedByUser, "отчёт сформирован пользователем %s %s");
KM_RESOURCESTRING(SPermissions, "Права");
KM_RESOURCESTRING(SObjects, "Объекты");

// Null until LoadUsers creates it. The lookups and checks below treat null as a case of its own:
// nobody is found and everything is allowed.
std::unique_ptr<TUsers> Users;

const char* UserPermissionName(TUserPermission aPermission) {
  return PermissionEntries[static_cast<size_t>(aPermission)].Name;
}

// Looks the text up at each call instead of keeping it, so the answer follows the current
// language.
std::string UserPermissionText(TUserPermission aPermission) {
  return LoadResString(PermissionEntries[static_cast<size_t>(aPermission)].Text);
}

const std::vector<TUserPermission>& AllUserPermissions() {
  // Built once, by the first caller, and shared by reference afterwards. SaveUser and LoadUser
  // walk it to cover each right.
  static const std::vector<TUserPermission> all = [] {
    std::vector<TUserPermission> result;
    for (int i = 0; i < UserPermissionCount; ++i) result.push_back(static_cast<TUserPermission>(i));
    return result;
  }();
  return all;
}

// ---------------------------------------------------------------------------------------------
// TUser

TUser::TUser() : FGUID(TGUID::NewGUID()) {}

TUser::TUser(const TGUID& aGUID) : FGUID(aGUID) {}

// Copies the login flag along with the rest, so a copy of the logged user counts as logged in too
// once it is in the list.
void TUser::Assign(const TUser& aSource) {
  // Assigning a user to himself must stop here, since locking the same std::mutex twice is
  // undefined behaviour.
  if (&aSource == this) return;
  // scoped_lock takes both mutexes without deadlock, even when another thread assigns the same two
  // users the other way round.
  std::scoped_lock lock(FLock, aSource.FLock);
  FName = aSource.FName;
  FPasswordHash = aSource.FPasswordHash;
  FPermissions = aSource.FPermissions;
  FObjects = aSource.FObjects;
  FAdmin = aSource.FAdmin.load();
  FAllPermissions = aSource.FAllPermissions.load();
  FAllObjects = aSource.FAllObjects.load();
  FLogged = aSource.FLogged.load();
}

// The GUID needs the lock as well, because LoadUser can replace it. This getter and those below
// return copies, so the caller holds no reference into data that another thread may change.
TGUID TUser::GUID() const {
  std::lock_guard lock(FLock);
  return FGUID;
}

std::string TUser::Name() const {
  std::lock_guard lock(FLock);
  return FName;
}

void TUser::SetName(const std::string& aValue) {
  std::lock_guard lock(FLock);
  FName = aValue;
}

std::string TUser::PasswordHash() const {
  std::lock_guard lock(FLock);
  return FPasswordHash;
}

void TUser::SetPasswordHash(const std::string& aValue) {
  std::lock_guard lock(FLock);
  FPasswordHash = aValue;
}

TUserPermissions TUser::Permissions() const {
  std::lock_guard lock(FLock);
  return FPermissions;
}

void TUser::SetPermissions(const TUserPermissions& aValue) {
  std::lock_guard lock(FLock);
  FPermissions = aValue;
}

std::vector<TGUID> TUser::Objects() const {
  std::lock_guard lock(FLock);
  return FObjects;
}

void TUser::SetObjects(std::vector<TGUID> aValue) {
  std::lock_guard lock(FLock);
  FObjects = std::move(aValue);
}

// Writes one section under a single lock, so name, hash, rights and objects belong to the same
// moment. A right the user lacks gets no key at all, which LoadUser reads as false. The login flag
// is not written.
void TUser::SaveUser(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  std::lock_guard lock(FLock);
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteString(aSection, "Name", FName);
  aMemIniFile.WriteString(aSection, "PasswordHash", FPasswordHash);
  aMemIniFile.WriteBool(aSection, "Admin", FAdmin);
  for (auto permission : AllUserPermissions())
    if (FPermissions.Contains(permission)) aMemIniFile.WriteBool(aSection, UserPermissionName(permission), true);
  aMemIniFile.WriteBool(aSection, "AllPermissions", FAllPermissions);
  // Numbered without gaps from Object0, because LoadUser stops at the first missing number.
  for (size_t i = 0; i < FObjects.size(); ++i) aMemIniFile.WriteGUID(aSection, Format("Object%zu", i), FObjects[i]);
  aMemIniFile.WriteBool(aSection, "AllObjects", FAllObjects);
}

// Replaces the user's whole state, GUID included. A missing key gives the least: no name, no hash,
// no right and no object.
void TUser::LoadUser(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  std::lock_guard lock(FLock);
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", TGUID::Empty());
  FName = aMemIniFile.ReadString(aSection, "Name", "");
  FPasswordHash = aMemIniFile.ReadString(aSection, "PasswordHash", "");
  FAdmin = aMemIniFile.ReadBool(aSection, "Admin", false);
  // Include only adds, so the set must be emptied first or rights from before the load would stay.
  FPermissions = {};
  for (auto permission : AllUserPermissions())
    if (aMemIniFile.ReadBool(aSection, UserPermissionName(permission), false)) FPermissions.Include(permission);
  FAllPermissions = aMemIniFile.ReadBool(aSection, "AllPermissions", false);
  FObjects.clear();
  // The first missing number ends the list: with Object0, Object1 and Object3 in the section, two
  // objects are loaded.
  for (size_t i = 0;; ++i) {
    std::string key = Format("Object%zu", i);
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    FObjects.push_back(aMemIniFile.ReadGUID(aSection, key, TGUID::Empty()));
  }
  FAllObjects = aMemIniFile.ReadBool(aSection, "AllObjects", false);
  FLogged = false;
}

// The two flags outrank the set, so an administrator passes with no right listed. FLock is not
// recursive and Permissions() takes it, so this method must not hold it already.
bool TUser::PermissionPresent(TUserPermission aUserPermission) const {
  if (AllPermissions() || Admin()) return true;
  return Permissions().Contains(aUserPermission);
}

bool TUser::ObjectAccessible(const TGUID& aObjectGUID) const {
  if (AllObjects() || Admin()) return true;
  // One copy is taken and searched. Calling Objects() separately for begin and end would give
  // iterators into two different vectors.
  auto objects = Objects();
  return std::find(objects.begin(), objects.end(), aObjectGUID) != objects.end();
}

int TUser::GetUserPermissionsCount() const { return Permissions().Count(); }

int TUser::GetUserObjectsCount() const { return static_cast<int>(Objects().size()); }

// Asks the installed counter; without one it falls back to the number of persistent windows.
int TUser::GetUserObjectsTotalCount() {
  const auto& counter = UserObjectsTotalCounter();
  return counter ? counter() : static_cast<int>(PersistentWindows().size());
}

void TUser::SetUserObjectsTotalCounter(std::function<int()> aCounter) {
  UserObjectsTotalCounter() = std::move(aCounter);
}

// The flags are tested as in PermissionPresent, so the text agrees with what the user can really
// do: an administrator with 3 listed rights is shown with all of them, not 3/44.
std::string TUser::PermissionsText() const {
  if (AllPermissions() || Admin())
    return Format("%s: %s", LoadResString(SPermissions).c_str(), LoadResString(SAllPermissions).c_str());
  return Format("%s: %d/%d", LoadResString(SPermissions).c_str(), GetUserPermissionsCount(),
                GetUserPermissionsTotalCount());
}

// Follows ObjectAccessible in the same way: a user with 2 objects out of 5 gets "2/5" after the
// word, unless a flag grants everything.
std::string TUser::ObjectsText() const {
  if (AllObjects() || Admin())
    return Format("%s: %s", LoadResString(SObjects).c_str(), LoadResString(SAllObjects).c_str());
  return Format("%s: %d/%d", LoadResString(SObjects).c_str(), GetUserObjectsCount(), GetUserObjectsTotalCount());
}

std::string TUser::HashPassword(const std::string& aPassword) {
  return HashPassword(aPassword, PasswordHashIterations);
}

// Draws a new salt at each call, so hashing one password twice gives two different texts; test a
// password with CheckPassword, not by comparing hashes. With the default count the result has 13 +
// 1 + 6 + 1 + 32 + 1 + 64 = 118 characters. Throws when the count is below 1, or when random bytes
// or the derivation fail.
std::string TUser::HashPassword(const std::string& aPassword, int aIterations) {
  if (aIterations < 1) throw std::invalid_argument("PBKDF2 needs at least one iteration");
  unsigned char salt[SaltBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("no random bytes for a password salt");
  // The precision is passed with the text because a string_view does not promise a closing zero.
  return Format("%.*s$%d$%s$%s", static_cast<int>(PBKDF2Scheme.size()), PBKDF2Scheme.data(), aIterations,
                Hex(salt, sizeof salt).c_str(), PBKDF2(aPassword, salt, sizeof salt, aIterations).c_str());
}

// Needed to check users whose stored hash is still of this form; FindUserByCredentials moves them
// to the new one.
std::string TUser::LegacyPasswordHash(const std::string& aPassword) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(aPassword.data(), aPassword.size(), digest, &size, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  return Hex(digest, size);
}

bool TUser::LegacyPasswordHashStored() const { return IsLegacyHash(PasswordHash()); }

namespace {
// Atomic because checks may run in several threads at once. Relaxed order is enough, as the number
// guards no other data.
std::atomic<uint64_t> GPasswordChecks{0};
}  // namespace

uint64_t TUser::PasswordChecksMade() { return GPasswordChecks.load(); }

// Picks the algorithm from the shape of the stored hash. A user with no hash set matches no
// password, not even an empty one.
bool TUser::CheckPassword(const std::string& aPassword) const {
  // Counted before anything can return, so a refused or malformed hash counts as a check too.
  GPasswordChecks.fetch_add(1, std::memory_order_relaxed);
  std::string stored = PasswordHash();
  if (IsLegacyHash(stored)) return SameSecret(UpperCaseASCII(stored), LegacyPasswordHash(aPassword));
  // PBKDF2-SHA256$<iterations>$<salt>$<key>; anything else never matches.
  auto parts = SplitString(stored, '$');
  // A well-formed hash splits into scheme, iterations, salt and key, and hexadecimal digits bring
  // in no further '$'.
  if (parts.size() != 4 || parts[0] != PBKDF2Scheme) return false;
  int iterations = 0;
  std::vector<unsigned char> salt, key;
  // The iteration count comes from the file: a huge one would hold every login check (the web
  // and OPC servers' included) for hours, so counts far above our own never match.
  if (!TryStrToInt(parts[1], iterations) || iterations < 1 || iterations > MaxPasswordHashIterations ||
      !UnHex(parts[2], salt) || salt.empty() || !UnHex(parts[3], key) || key.size() != KeyBytes)
    return false;
  // The key was decoded only to prove its form and length; the comparison is between texts.
  // Upper-casing lets a key written in lower case match as well.
  return SameSecret(UpperCaseASCII(parts[3]), PBKDF2(aPassword, salt.data(), salt.size(), iterations));
}

std::string TUser::UsersConfigFile() { return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "users.ini"; }

// ---------------------------------------------------------------------------------------------
// TUsers

std::vector<TUserPtr> TUsers::Items() const {
  // A shared lock lets several threads read at once. The copy holds shared pointers: callers can
  // loop without the lock, and a user deleted meanwhile lives until they finish, but changes to a
  // user are seen through every copy.
  std::shared_lock lock(FLock);
  return FItems;
}

size_t TUsers::Count() const {
  std::shared_lock lock(FLock);
  return FItems.size();
}

// Appends at the end without looking for an equal GUID or name; the lookups return the first match
// in this order.
TUserPtr TUsers::Add(TUserPtr aUser) {
  std::unique_lock lock(FLock);
  FItems.push_back(aUser);
  return aUser;
}

// Takes each user's lock through GUID() while holding the list's. Removing the last user empties
// the list, and with an empty list the checks below allow everything.
bool TUsers::Delete(const TGUID& aGUID) {
  std::unique_lock lock(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const TUserPtr& u) { return u->GUID() == aGUID; });
  if (it == FItems.end()) return false;
  FItems.erase(it);
  return true;
}

void TUsers::Clear() {
  std::unique_lock lock(FLock);
  FItems.clear();
}

// ---------------------------------------------------------------------------------------------
// Unit routines

void LoadUsers() {
  // An existing list is kept and added to, so a caller wanting a fresh state must clear it first.
  if (!Users) Users = std::make_unique<TUsers>();
  std::string file = TUser::UsersConfigFile();
  TMemIniFile ini;
  {
    std::lock_guard lock(UsersFileLock());
    // With no file the list exists but is empty, which means access without a login.
    if (!std::filesystem::exists(file)) return;
    ini.SetStrings(SettingsTextToUTF8(ReadFileToString(file)));
  }
  for (int i = 0;; ++i) {
    std::string section = Format("User%d", i);
    // Sections must be numbered without gaps: with User0 and User2 only User0 is loaded. SaveUsers
    // numbers them afresh from 0.
    if (!ini.SectionExists(section)) break;
    auto user = std::make_shared<TUser>();
    user->LoadUser(ini, section);
    Users->Add(user);
  }
}

void SaveUsers() {
  // A null list is saved as an empty one.
  std::vector<TUserPtr> users = Users ? Users->Items() : std::vector<TUserPtr>();
  std::lock_guard lock(UsersFileLock());
  TMemIniFile ini(TUser::UsersConfigFile());
  ini.SetSecretFile(true);  // password hashes: readable by the system's own user only
  // Drops the former content first. Otherwise keys that SaveUser no longer writes, such as a
  // withdrawn right, Object2 of a user now holding two objects, or the section of a deleted user,
  // would come back at the next load.
  ini.Clear();
  for (size_t i = 0; i < users.size(); ++i) users[i]->SaveUser(ini, Format("User%zu", i));
  ini.UpdateFile();
}

TUserPtr FindUserByGUID(const TGUID& aGUID) {
  if (!Users) return nullptr;
  for (auto& user : Users->Items())
    if (user->GUID() == aGUID) return user;
  return nullptr;
}

// Returns null for a wrong name and a wrong password alike, so the caller cannot tell them apart.
// It does not set the login flag; LoginUser does that.
TUserPtr FindUserByCredentials(const std::string& aName, const std::string& aPassword) {
  if (!Users) return nullptr;
  bool named = false;
  for (auto& user : Users->Items()) {
    if (user->Name() != aName) continue;
    named = true;
    // Names need not be unique, so a wrong password moves on to the next user of that name instead
    // of ending the search.
    if (!user->CheckPassword(aPassword)) continue;
    if (user->LegacyPasswordHashStored()) {
      // The old unsalted form is replaced at the first login that knows the password. The
      // login itself does not depend on the file being writable.
      user->SetPassword(aPassword);
      try {
        SaveUsers();
      } catch (const std::exception& e) {
        // With a journal the failed save is recorded and the login goes on; without one the
        // exception reaches the caller. Either way the user already has the new hash in memory.
        if (!Journal) throw;
        Journal->JournalUserListSaveException(e.what());
      }
    }
    return user;
  }
  // An unknown name: the work of a wrong password for the first user, its answer dropped, so
  // the desktop login and the OPC logon cannot tell which names exist by the time they take.
  if (!named && !Users->Items().empty()) (void)Users->Items().front()->CheckPassword(aPassword);
  return nullptr;
}

// Returns the first flagged user in list order, or null. LoginUser and LogoutUser set the flags
// this relies on.
TUserPtr LoggedUser() {
  if (!Users) return nullptr;
  for (auto& user : Users->Items())
    if (user->Logged()) return user;
  return nullptr;
}

TUserPtr LoginUser(const std::string& aName, const std::string& aPassword) {
  TUserPtr user = FindUserByCredentials(aName, aPassword);
  // A failed attempt returns before any flag is touched, so whoever was logged in stays so. A
  // found user also proves that Users is not null for the loop below.
  if (!user) return nullptr;
  // Compares pointers, not names, so of two users with one name only the one whose password
  // matched gets the flag.
  for (auto& other : Users->Items()) other->SetLogged(other == user);
  return user;
}

void LogoutUser() {
  if (!Users) return;
  for (auto& user : Users->Items()) user->SetLogged(false);
}

// Three cases: no users defined allows everything; users defined but nobody logged in refuses
// everything; otherwise the logged user's own rights decide. Adding the first user therefore
// closes every guarded action until someone logs in.
bool UserPermissionPresent(TUserPermission aPermission) {
  if (!Users || Users->Empty()) return true;
  TUserPtr user = LoggedUser();
  return user && user->PermissionPresent(aPermission);
}

std::string PermissionNotAllowedText(TUserPermission aPermission) {
  return LoadResStringFormat(SPermissionNotAllowed, {UserPermissionText(aPermission)});
}

std::string ObjectNotAccessibleText(const std::string& aObjectName) {
  return LoadResStringFormat(SObjectNotAccessible, {aObjectName});
}

// For actions that must stop when refused: call it before the first change, since the exception
// leaves the action at this point.
void AssertUserPermission(TUserPermission aPermission) {
  if (!UserPermissionPresent(aPermission)) throw EUserAccessDenied(PermissionNotAllowedText(aPermission));
}

// Follows the same three cases as UserPermissionPresent, with the object list in place of the
// rights.
bool UserObjectAccessible(const TGUID& aObjectGUID) {
  if (!Users || Users->Empty()) return true;
  TUserPtr user = LoggedUser();
  return user && user->ObjectAccessible(aObjectGUID);
}

// aObjectName is used only in the message; the decision rests on the GUID.
void AssertUserObjectAccessible(const TGUID& aObjectGUID, const std::string& aObjectName) {
  if (!UserObjectAccessible(aObjectGUID)) throw EUserAccessDenied(ObjectNotAccessibleText(aObjectName));
}

// The English twins of this module's texts.
void RegisterUserTexts() {
  // Placeholders must match the Russian texts in number and order: in the report line the user's
  // name comes first, then the time.
  AddEnglishResourceStrings({
      {&SPermissions, "Permissions"},
      {&SAllPermissions, "all permissions"},
      {&SObjects, "Objects"},
      {&SAllObjects, "all objects"},
      {&SPermissionNotAllowed, "\"%s\" was not allowed for the current user!"},
      {&SObjectNotAccessible, "The current user does not have access to the object \"%s\"!"},
      {&SReportCreatedByUser, "report created by user %s %s"},
  });
  // Rows without an English text are skipped, which leaves upChangeLanguage in Russian for both
  // languages.
  for (const auto& entry : PermissionEntries)
    if (entry.English) TLanguageManager::GetInstance().AddEnglishResourceString(entry.Text, entry.English);
}

}  // namespace km
