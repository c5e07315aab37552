// The main of every test program: registers the classes and texts of the libraries the program
// links (km_test names the call), then the program's own test classes when one of its files
// defines km::test::RegisterTestClasses(), then runs the tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef KM_REGISTRATION_HEADER
#include KM_REGISTRATION_HEADER
#endif

namespace km::test {
// Optional: a test program whose classes many of its files share defines it (once).
[[gnu::weak]] void RegisterTestClasses();
}  // namespace km::test

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
#ifdef KM_REGISTRATION_CALL
  ::km::KM_REGISTRATION_CALL();
#endif
  if (::km::test::RegisterTestClasses) ::km::test::RegisterTestClasses();
  return RUN_ALL_TESTS();
}
