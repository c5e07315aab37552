// Any bytes as users.ini: loading must not crash or hang (a password check included), and the
// users loaded save and load back as the same users.
#include "FuzzConfigurationFolder.h"
#include "model/UserUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::fuzz::WriteSettingsFile("users.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  km::Users = std::make_unique<km::TUsers>();
  km::LoadUsers();
  const auto loaded = km::Users->Items();
  for (const auto& user : loaded) {
    (void)user->PermissionsText();
    (void)user->GetUserPermissionsCount();
    (void)user->LegacyPasswordHashStored();
    (void)user->CheckPassword("password");
  }
  km::SaveUsers();
  km::Users = std::make_unique<km::TUsers>();
  km::LoadUsers();
  const auto again = km::Users->Items();
  if (again.size() != loaded.size()) std::abort();
  for (size_t i = 0; i < loaded.size(); ++i) {
    if (again[i]->GUID() != loaded[i]->GUID() || again[i]->Name() != loaded[i]->Name() ||
        again[i]->PasswordHash() != loaded[i]->PasswordHash() || again[i]->Admin() != loaded[i]->Admin() ||
        again[i]->Permissions() != loaded[i]->Permissions() || again[i]->Objects() != loaded[i]->Objects())
      std::abort();
  }
  km::Users.reset();
  return 0;
}
