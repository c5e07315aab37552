/*
 * Checks the users model from the single right up to the users file: right names and texts, access
 * checks, password hashes, login, saving and loading. The UsersTest cases share the process-wide
 * Users list, which the free functions such as LoginUser, LoadUsers and UserPermissionPresent work
 * on, so the fixture builds a new list for each test and drops it afterwards. The plain User tests
 * work on a lone TUser and an in-memory ini instead. Language, the object counter and the umask
 * are process state too, and a test that changes one puts it back before it ends. LoadUsers
 * appends to the list, so a reload that should replace it needs Clear first.
 */
#include "model/UserUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"

#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace km {
namespace {

using test::TConfigurationScope;

// Unsalted SHA-1 forms as older users files keep them.
constexpr const char* LegacySecretHash = "E5937D08C6B48E1212D1437483308CBA6F117DF9";  // "secret"

// Switches the texts for the length of a block. The end goes to Russian, not to the language found
// at the start, so a scope nested in an English one would leave Russian behind. Expectations
// outside such a scope count on Russian.
struct TLanguageScope {
  explicit TLanguageScope(TLanguageManager::TLanguage aLanguage) {
    TLanguageManager::GetInstance().SetLanguage(aLanguage);
  }
  ~TLanguageScope() { TLanguageManager::GetInstance().SetRussianLanguage(); }
};

// A fresh process-wide users list for each test.
class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override { Users = std::make_unique<TUsers>(); }
  void TearDown() override { Users.reset(); }

  // Stores aHash as it is, without hashing anything. A test that needs a real password passes a
  // ready hash or calls SetPassword on the returned user.
  TUserPtr AddUser(const std::string& aName, const std::string& aHash, TUserPermissions aPermissions = {},
                   bool aAdmin = false) {
    auto user = Users->Add();
    user->SetName(aName);
    user->SetPasswordHash(aHash);
    user->SetPermissions(aPermissions);
    user->SetAdmin(aAdmin);
    return user;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the users file of a test
  // lies in this scope's folder for as long as the list exists.
  TConfigurationScope FConfiguration;
};

// Pins the number behind a right as well as its name: a right inserted in the middle would shift
// the later ordinals and fail here. The table takes samples from both ends, 0 and 43, of the 44
// rights.
TEST(UserPermission, OrdinalsNamesAndTexts) {
  ASSERT_EQ(AllUserPermissions().size(), 44u);
  EXPECT_EQ(TUser::GetUserPermissionsTotalCount(), 44);
  struct {
    TUserPermission permission;
    int ordinal;
    const char* name;
    const char* russian;
    const char* english;
  } cases[] = {
      {TUserPermission::upAddDeleteDevices, 0, "upAddDeleteDevices", "Добавление или удаление приборов",
       "Add or remove devices"},
      {TUserPermission::upDeviceAdditionalActions, 14, "upDeviceAdditionalActions",
       "Доступ к пунктам меню \"Допольнительные действия\"", "Access to the \"Additional actions\" device menu items"},
      {TUserPermission::upWebServerAccess, 35, "upWebServerAccess", "Доступ к веб-серверу", "Access to the web server"},
      {TUserPermission::upBackup, 39, "upBackup", "Создание резервной копии конфигурации и баз данных",
       "Creating a backup copy of the configuration and databases"},
      // No English twin: the Russian text is shown in both languages.
      {TUserPermission::upChangeLanguage, 43, "upChangeLanguage", "Изменение языка программы",
       "Изменение языка программы"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.permission), c.ordinal);
    // The list is indexed by ordinal, so position 14 must hold upDeviceAdditionalActions.
    EXPECT_EQ(AllUserPermissions()[static_cast<size_t>(c.ordinal)], c.permission);
    EXPECT_STREQ(UserPermissionName(c.permission), c.name);
    EXPECT_EQ(UserPermissionText(c.permission), c.russian);
    // Declared after the Russian check and destroyed at the end of the pass, so the next row
    // starts in Russian again.
    TLanguageScope english(TLanguageManager::TLanguage::English);
    EXPECT_EQ(UserPermissionText(c.permission), c.english);
  }
}

// Walks through the three states of the access checks in order: no users at all, users without a
// login, and a logged-in user. The first must come before any AddUser, since one user in the list
// is enough to end the free access.
TEST_F(UsersTest, RightsAndWindowsFollowTheListAndTheLoggedUser) {
  const TGUID window = TGUID::NewGUID();
  // Without users everything is allowed and nobody is logged in.
  EXPECT_TRUE(UserPermissionPresent(TUserPermission::upBackup));
  EXPECT_TRUE(UserObjectAccessible(window));
  EXPECT_NO_THROW(AssertUserPermission(TUserPermission::upRestore));
  EXPECT_EQ(LoggedUser(), nullptr);

  auto admin = AddUser("Admin", LegacySecretHash, {}, true);
  auto clerk =
      AddUser("clerk", LegacySecretHash,
              {TUserPermission::upViewJournal, TUserPermission::upViewGridStatistic, TUserPermission::upBackup});
  // The clerk gets exactly this window; the checks at the end rely on it being the one GUID in the
  // list.
  clerk->SetObjects({window});

  // Users defined, nobody logged in: every check fails.
  EXPECT_FALSE(UserPermissionPresent(TUserPermission::upViewJournal));
  EXPECT_FALSE(UserObjectAccessible(window));

  // The admin has an empty permission set, so the rows that pass for him rest on the Admin flag
  // alone. The clerk's rows differ in whether the right is in his set.
  struct {
    TUserPtr logged;
    TUserPermission permission;
    bool present;
  } rights[] = {
      {admin, TUserPermission::upRestore, true},
      {admin, TUserPermission::upChangeLanguage, true},
      {clerk, TUserPermission::upBackup, true},
      {clerk, TUserPermission::upRestore, false},
  };
  for (const auto& c : rights) {
    // Both flags are written in each pass, so one user is logged in at a time and LoggedUser has a
    // single answer.
    admin->SetLogged(c.logged == admin);
    clerk->SetLogged(c.logged == clerk);
    EXPECT_EQ(UserPermissionPresent(c.permission), c.present) << c.logged->Name() << UserPermissionName(c.permission);
    EXPECT_EQ(LoggedUser(), c.logged);
  }

  clerk->SetLogged(true);
  admin->SetLogged(false);
  EXPECT_TRUE(UserObjectAccessible(window));
  EXPECT_FALSE(UserObjectAccessible(TGUID::NewGUID()));
  // The flag outranks the list: a GUID made on the spot is in nobody's list, was refused a line
  // earlier, and now passes.
  clerk->SetAllObjects(true);
  EXPECT_TRUE(UserObjectAccessible(TGUID::NewGUID()));
}

TEST_F(UsersTest, SummaryTexts) {
  auto admin = AddUser("Admin", "", {}, true);
  auto clerk =
      AddUser("clerk", "", {TUserPermission::upViewJournal, TUserPermission::upBackup, TUserPermission::upRestore});
  clerk->SetObjects({TGUID::NewGUID(), TGUID::NewGUID()});
  // The total comes from a callback shared by all users, here fixed at 5, which gives the clerk's
  // two objects the text 2/5. It is static, so it is taken off again at the end of the test.
  TUser::SetUserObjectsTotalCounter([] { return 5; });
  EXPECT_EQ(admin->PermissionsText(), "Права: все права");
  EXPECT_EQ(admin->ObjectsText(), "Объекты: все объекты");
  EXPECT_EQ(clerk->PermissionsText(), "Права: 3/44");
  EXPECT_EQ(clerk->ObjectsText(), "Объекты: 2/5");
  // The clerk still holds three rights, but the flag replaces the 3/44 count with the text the
  // admin gets.
  clerk->SetAllPermissions(true);
  EXPECT_EQ(clerk->PermissionsText(), "Права: все права");
  TUser::SetUserObjectsTotalCounter(nullptr);
}

// A login of a name nobody has costs the password check a wrong password costs: the time of a
// refusal must not tell which names exist.
TEST_F(UsersTest, AnUnknownNameCostsTheCheckOfAWrongPassword) {
  AddUser("Admin", "", {}, true)->SetPassword("secret");
  AddUser("clerk", "")->SetPassword("pw");
  struct {
    const char* name;
    const char* password;
    bool found;
  } cases[] = {{"clerk", "pw", true}, {"clerk", "wrong", false}, {"nobody", "pw", false}, {"", "", false}};
  for (const auto& c : cases) {
    // The counter runs on through the whole process, so the difference around one call is
    // compared, not its value.
    const uint64_t before = TUser::PasswordChecksMade();
    EXPECT_EQ(FindUserByCredentials(c.name, c.password) != nullptr, c.found) << c.name;
    // One check for a found user, a wrong password, an unknown name and an empty name alike. Zero
    // would mean a short cut for that row, two a second hash for it.
    EXPECT_EQ(TUser::PasswordChecksMade() - before, 1u) << c.name;
  }
}

TEST(User, SaveWritesExactlyTheGrantedRightKeys) {
  TUser user(StringToGUID("{0A1B2C3D-0000-4000-8000-00000000ABCD}"));
  user.SetName("Оператор");
  user.SetPasswordHash(LegacySecretHash);
  user.SetPermissions({TUserPermission::upAddDeleteDevices, TUserPermission::upBackup});
  user.SetObjects(
      {StringToGUID("{11111111-1111-1111-1111-111111111111}"), StringToGUID("{22222222-2222-2222-2222-222222222222}")});
  // Set so that the text below proves the login state is not written: it has no key for it.
  user.SetLogged(true);
  TMemIniFile ini;
  user.SaveUser(ini, "User0");
  // The whole text is compared, so key order and line ends count too. Of the 44 rights just the
  // two granted ones have a key, while Admin, AllPermissions and AllObjects are written even when
  // 0.
  EXPECT_EQ(ini.GetStrings(),
            "[User0]\r\n"
            "GUID={0A1B2C3D-0000-4000-8000-00000000ABCD}\r\n"
            "Name=Оператор\r\n"
            "PaawzrinBnsj=B2K0VS9XJ60AFL8CR30L94IKDD707Y4M850Y39A5\r\n"
            "Admin=0\r\n"
            "upAddDeleteDevices=1\r\n"
            "upBackup=1\r\n"
            "AllPermissions=0\r\n"
            "Object0={11111111-1111-1111-1111-111111111111}\r\n"
            "Object1={22222222-2222-2222-2222-222222222222}\r\n"
            "AllObjects=0\r\n"
            "\r\n");
}

TEST(User, LoadTakesDefaultsAndStopsAtTheFirstMissingObject) {
  TMemIniFile ini;
  ini.SetStrings(
      "[User0]\n"
      "GUID=not a guid\n"
      "Name=clerk\n"
      "upViewJournal=1\n"
      "upBackup=0\n"
      "upRestore=yes\n"
      "Object0={11111111-1111-1111-1111-111111111111}\n"
      "Object2={22222222-2222-2222-2222-222222222222}\n");
  TUser user;
  // Logged and Admin are set beforehand although the section has neither key: loading must reset
  // them to false, not leave what the object held.
  user.SetLogged(true);
  user.SetAdmin(true);
  user.LoadUser(ini, "User0");
  // A GUID that cannot be parsed loads as the empty one, and the rest of the section is still
  // read.
  EXPECT_TRUE(user.GUID().IsEmpty());
  EXPECT_EQ(user.Name(), "clerk");
  EXPECT_EQ(user.PasswordHash(), "");
  EXPECT_FALSE(user.Admin());
  // Of the three right keys only the one with 1 grants: 0 and the word yes both leave the right
  // out.
  EXPECT_EQ(user.Permissions(), TUserPermissions{TUserPermission::upViewJournal});
  // Objects are read by counting up from Object0. Object1 is missing, so reading ends there and
  // Object2 is not picked up.
  EXPECT_EQ(user.Objects(), std::vector<TGUID>{StringToGUID("{11111111-1111-1111-1111-111111111111}")});
  EXPECT_FALSE(user.AllPermissions());
  EXPECT_FALSE(user.AllObjects());
  EXPECT_FALSE(user.Logged());
}

TEST(User, AssignCopiesAllButTheGUID) {
  TUser source;
  source.SetName("a");
  source.SetPasswordHash("h");
  source.SetAdmin(true);
  source.SetPermissions({TUserPermission::upBackup});
  source.SetAllPermissions(true);
  source.SetObjects({TGUID::NewGUID()});
  source.SetAllObjects(true);
  source.SetLogged(true);
  TUser copy;
  // Taken before Assign, because the copy has to keep its own identity while it takes over
  // everything else, the login state included.
  const TGUID own = copy.GUID();
  copy.Assign(source);
  EXPECT_EQ(copy.GUID(), own);
  EXPECT_EQ(copy.Name(), "a");
  EXPECT_EQ(copy.PasswordHash(), "h");
  EXPECT_TRUE(copy.Admin() && copy.AllPermissions() && copy.AllObjects() && copy.Logged());
  EXPECT_EQ(copy.Permissions(), source.Permissions());
  EXPECT_EQ(copy.Objects(), source.Objects());
}

TEST_F(UsersTest, FileRoundTripAppendsInFileOrder) {
  AddUser("first", LegacySecretHash, {TUserPermission::upBackup}, true);
  AddUser("второй", "", {TUserPermission::upRestore});
  // The second user is logged in when the file is saved, so the check on Logged below shows that a
  // login does not survive a reload.
  Users->Items()[1]->SetLogged(true);
  SaveUsers();
  EXPECT_EQ(TUser::UsersConfigFile(), FConfiguration.ConfigurationFolder() + "/users.ini");

  auto before = Users->Items();
  LoadUsers();  // appends, as the list was not cleared
  auto after = Users->Items();
  ASSERT_EQ(after.size(), 4u);
  // The list now holds the two originals at 0 and 1 and the loaded ones at 2 and 3, so original i
  // is compared with i + 2.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(after[i + 2]->GUID(), before[i]->GUID());
    EXPECT_EQ(after[i + 2]->Name(), before[i]->Name());
    EXPECT_EQ(after[i + 2]->PasswordHash(), before[i]->PasswordHash());
    EXPECT_EQ(after[i + 2]->Permissions(), before[i]->Permissions());
    EXPECT_EQ(after[i + 2]->Admin(), before[i]->Admin());
    EXPECT_FALSE(after[i + 2]->Logged());
  }
}

TEST_F(UsersTest, MissingFileMeansNoUsersAndAnOldCodePageFileReads) {
  LoadUsers();
  EXPECT_TRUE(Users->Empty());
  // "Оператор" in CP1251, as a users file of a system without UTF-8 keeps it.
  std::ofstream(TUser::UsersConfigFile(), std::ios::binary)
      << "[User0]\r\nName=\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0\r\nAdmin=1\r\n";
  // The temporary stream was closed at the end of its statement, so the file is complete here. Its
  // section has no GUID, and the user is loaded all the same.
  LoadUsers();
  ASSERT_EQ(Users->Count(), 1u);
  EXPECT_EQ(Users->Items()[0]->Name(), "Оператор");
  EXPECT_TRUE(Users->Items()[0]->Admin());
}

// The iteration count of a stored hash comes from the file: a huge one must not hold a login
// check (the servers run them per client) for hours; it simply never matches.
TEST(User, AStoredHashWithAHugeIterationCountIsRefusedUnchecked) {
  TUser user;
  // Salt and key have the lengths HashPassword writes, 32 and 64 characters, so the iteration
  // count is the part that stands out.
  const std::string salt(32, '0'), key(64, '0');
  user.SetPasswordHash("PBKDF2-SHA256$2147483647$" + salt + "$" + key);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(user.CheckPassword("secret"));
  // The bound is wide enough for a slow machine, yet far below the time that many iterations would
  // take. The steady clock keeps a change of the system time out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(User, PasswordHashForms) {
  EXPECT_EQ(TUser::LegacyPasswordHash("secret"), LegacySecretHash);
  EXPECT_EQ(TUser::LegacyPasswordHash("пароль"), "561DFDBC6DF160350A8B2767461CB5C4D8E65373");

  std::string hash = TUser::HashPassword("secret");
  // The stored form is scheme, iterations, salt and key, joined by dollar signs. The salt's 32 hex
  // digits are 16 bytes, the key's 64 are the 32 bytes of a SHA-256 result.
  auto parts = SplitString(hash, '$');
  ASSERT_EQ(parts.size(), 4u) << hash;
  EXPECT_EQ(parts[0], "PBKDF2-SHA256");
  EXPECT_EQ(parts[1], "600000");
  EXPECT_EQ(parts[2].size(), 32u);
  EXPECT_EQ(parts[3].size(), 64u);
  // The same password hashed twice must differ, which only a fresh salt brings about. Two
  // iterations keep the test quick.
  EXPECT_NE(TUser::HashPassword("secret", 2), TUser::HashPassword("secret", 2)) << "no salt";

  TUser user;
  user.SetPasswordHash(hash);
  EXPECT_TRUE(user.CheckPassword("secret"));
  EXPECT_FALSE(user.CheckPassword("Secret"));
  EXPECT_FALSE(user.LegacyPasswordHashStored());

  // Stored forms, good and malformed, against a password. An empty stored hash refuses even the
  // empty password, while the SHA-1 of an empty password accepts it. The refused PBKDF2 rows have
  // zero iterations, a salt that is not hex, and a key of 62 digits, one byte short; none of them
  // may throw.
  struct {
    std::string stored;
    std::string password;
    bool accepted;
  } cases[] = {
      {LegacySecretHash, "secret", true},
      {LowerCaseASCII(LegacySecretHash), "secret", true},
      {LegacySecretHash, "", false},
      {"", "", false},
      {"DA851686A99384361448499F1C6478826881C54A", "", true},  // SHA-1 of the empty password
      {"PBKDF2-SHA256$0$00$00", "secret", false},
      {"PBKDF2-SHA256$2$zz$" + std::string(64, '0'), "secret", false},
      {"PBKDF2-SHA256$2$0011$" + std::string(62, '0'), "secret", false},
      {"MD5$1$00$00", "secret", false},
      {"secret", "secret", false},
  };
  for (const auto& c : cases) {
    user.SetPasswordHash(c.stored);
    EXPECT_EQ(user.CheckPassword(c.password), c.accepted) << c.stored;
  }
}

// The rows build on each other: the first login replaces the Admin's legacy hash, and the second
// shows that the new one works. Reordering them would change what they prove.
TEST_F(UsersTest, LoginTable) {
  auto legacy = AddUser("Admin", LegacySecretHash, {}, true);
  auto modern = AddUser("clerk", TUser::HashPassword("пароль", 1000), {TUserPermission::upViewJournal});
  SaveUsers();

  struct {
    const char* name;
    const char* password;
    TUserPtr expected;
    TUserPermission right;
    const char* refusal;  // nullptr: the right is present
  } cases[] = {
      // A legacy hash logs in and is replaced by the salted form at once.
      {"Admin", "secret", legacy, TUserPermission::upRestore, nullptr},
      // ... and the new form keeps logging in.
      {"Admin", "secret", legacy, TUserPermission::upBackup, nullptr},
      {"Admin", "wrong", nullptr, TUserPermission::upBackup, nullptr},
      {"admin", "secret", nullptr, TUserPermission::upBackup, nullptr},
      {"clerk", "пароль", modern, TUserPermission::upViewJournal, nullptr},
      {"clerk", "пароль", modern, TUserPermission::upBackup,
       "\"Создание резервной копии конфигурации и баз данных\" отсутствует в списке прав текущего пользователя!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.password);
    // Without this a refused login would still find the user of the previous row, and the
    // LoggedUser check below could not expect nullptr.
    LogoutUser();
    TUserPtr user = LoginUser(c.name, c.password);
    EXPECT_EQ(user, c.expected);
    EXPECT_EQ(LoggedUser(), c.expected);
    if (!user) continue;
    EXPECT_FALSE(user->LegacyPasswordHashStored());
    if (c.refusal) {
      try {
        AssertUserPermission(c.right);
        // Reached when nothing was thrown. It records the failure without throwing, so the handler
        // below does not swallow it.
        ADD_FAILURE() << "missing right not refused";
      } catch (const EUserAccessDenied& e) {
        EXPECT_STREQ(e.what(), c.refusal);
      }
    } else {
      EXPECT_NO_THROW(AssertUserPermission(c.right));
    }
  }

  // The upgrade reached the file: nothing of the old form is left in it.
  std::string file = ReadFileToString(TUser::UsersConfigFile());
  // The test saved the file before the first login and not since, so the login itself must have
  // written the new hash.
  EXPECT_EQ(file.find(LegacySecretHash), std::string::npos);
  // Needed because loading appends: without it the Admin found below could be the one still in
  // memory, and the file would prove nothing.
  Users->Clear();
  LoadUsers();
  EXPECT_NE(FindUserByCredentials("Admin", "secret"), nullptr);

  // The refusal in English names the right in English.
  TLanguageScope english(TLanguageManager::TLanguage::English);
  // The reloaded list has nobody logged in. The clerk has neither objects nor the restore right,
  // so both checks below must refuse him.
  LoginUser("clerk", "пароль");
  try {
    AssertUserObjectAccessible(TGUID::NewGUID(), "Chart 1");
    ADD_FAILURE() << "window not refused";
  } catch (const EUserAccessDenied& e) {
    EXPECT_STREQ(e.what(), "The current user does not have access to the object \"Chart 1\"!");
  }
  try {
    AssertUserPermission(TUserPermission::upRestore);
    ADD_FAILURE() << "right not refused";
  } catch (const EUserAccessDenied& e) {
    EXPECT_STREQ(e.what(),
                 "\"Restoring configuration and databases from a backup\" was not allowed for the current user!");
  }
}

// Three threads look users up and check their rights, as servers do, while this thread adds,
// rewrites and deletes users. The expectations are few; the test is mainly there to crash or to
// trip a thread checker if a lock is missing.
TEST_F(UsersTest, ServerLookupsWhileTheListIsEdited) {
  // One iteration keeps a password check cheap, so the threads spend their time in the list and
  // not in hashing.
  auto clerk = AddUser("clerk", TUser::HashPassword("pw", 1), {TUserPermission::upWebServerAccess});
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> servers;
  for (int i = 0; i < 3; ++i)
    servers.emplace_back([&] {
      while (!stop) {
        if (auto user = FindUserByCredentials("clerk", "pw");
            user && user->PermissionPresent(TUserPermission::upWebServerAccess))
          ++found;
        (void)FindUserByGUID(clerk->GUID());
      }
    });
  for (int i = 0; i < 300; ++i) {
    auto temporary = AddUser("temp" + std::to_string(i), "", {TUserPermission::upBackup});
    // The size runs from 0 to 6 over the rounds, so the list of objects keeps growing and
    // shrinking; round 9 gives two entries of the same GUID.
    clerk->SetObjects(std::vector<TGUID>(static_cast<size_t>(i % 7), TGUID::NewGUID()));
    clerk->SetName("clerk");  // rewritten while the servers read it
    Users->Delete(temporary->GUID());
  }
  while (found == 0) std::this_thread::yield();
  // The wait above has seen at least one successful lookup, so the test cannot pass with servers
  // that never found the clerk.
  stop = true;
  // Joined before the count and before the locals the threads hold by reference go away.
  for (auto& t : servers) t.join();
  EXPECT_EQ(Users->Count(), 1u);
}

// The users file holds password hashes: written 0600 whatever the umask, and a save never widens
// it again. Something else than a file in its place is refused, not waited on.
TEST_F(UsersTest, TheUsersFileIsReadableByItsOwnerOnlyAndOnlyAFileIsRead) {
  // With this mask an ordinary file creation would give 0644, so the 0600 below has to come from
  // the save itself. The mask belongs to the process and is put back further down.
  const mode_t oldMask = umask(022);
  AddUser("admin", LegacySecretHash, {}, true);
  SaveUsers();
  // A failed stat yields 07777, which matches no expected mode, so a missing file cannot pass.
  auto mode = [] {
    struct stat st {};
    return stat(TUser::UsersConfigFile().c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(07777);
  };
  EXPECT_EQ(mode(), 0600u);
  // Widens the existing file on purpose: the next save must bring it back to 0600, not keep the
  // mode it finds.
  chmod(TUser::UsersConfigFile().c_str(), 0640);
  SaveUsers();
  EXPECT_EQ(mode(), 0600u);
  umask(oldMask);

  std::filesystem::remove(TUser::UsersConfigFile());
  ASSERT_EQ(mkfifo(TUser::UsersConfigFile().c_str(), 0600), 0);
  // Opening a FIFO for reading waits for a writer, so the load runs on its own thread and the test
  // can time it.
  auto load = std::async(std::launch::async, [] { LoadUsers(); });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the writing end releases a reader stuck in open. Otherwise the destructor of the
    // future, which waits for its thread, would hang the test after the failure. O_NONBLOCK keeps
    // this open from waiting in its turn when there is no reader.
    int writer = open(TUser::UsersConfigFile().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    FAIL() << "loading the users blocked on a FIFO";
  }
  // get() rethrows here what LoadUsers threw on the other thread.
  EXPECT_THROW(load.get(), std::runtime_error);
}

}  // namespace
}  // namespace km
