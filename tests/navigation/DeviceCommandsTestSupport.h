#pragma once
// What the device commands' tests share: a device others read through, and a logged user with
// only the rights given.
#include "model/DataSourceInterfaceUnit.h"
#include "model/UserUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace km::test {

// A device others read through (a radio modem) that buffers nothing.
class TTestDataSource : public TTestDevice, public IDataSource {
 public:
  int32_t ClientDataCount(int32_t) override { return 0; }
  std::vector<TClientDataRef> ExtractClientData(int32_t) override { return {}; }
  bool PeekClientData(int32_t, TClientDataRef&) override { return false; }
  bool ReadDevicesOnAir(std::vector<TClientDataRef>&) override { return false; }
};

// Replaces the users by one logged user who may reach every object.
inline void LogInWith(std::initializer_list<TUserPermission> aPermissions) {
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetAllObjects(true);
  user->SetPermissions(TUserPermissions(aPermissions));
  user->SetLogged(true);
  Users = std::make_unique<TUsers>();
  Users->Add(user);
}

}  // namespace km::test
