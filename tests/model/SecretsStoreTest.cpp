// The one secrets store: values sealed with the installation's key, tampering detected, plain
// values of older files accepted, and the key file and secret files readable by the owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/ConfigurationScope.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempFolder.h"
#include "model/SecretsStoreUnit.h"

namespace km {
namespace {

mode_t ModeOf(const std::string& aPath) {
  struct stat info {};
  EXPECT_EQ(stat(aPath.c_str(), &info), 0) << aPath;
  return info.st_mode & 0777;
}

class SecretsStoreTest : public ::testing::Test {
 protected:
  std::string KeyFile() const { return FFolder.File("secrets.key"); }
  test::TTempFolder FFolder;
};

TEST_F(SecretsStoreTest, ValuesRoundTripAndASecondInstanceReadsThem) {
  TSecretsStore store(KeyFile());
  const std::string values[] = {"", "s3cret", "пароль с пробелами", std::string("nul\0inside", 10),
                                std::string(5000, 'x')};
  std::vector<std::string> sealed;
  for (const auto& value : values) {
    std::string protectedValue = store.Protect(value);
    EXPECT_TRUE(protectedValue.starts_with("enc:v1:"));
    if (value.size() > 3) {
      EXPECT_EQ(protectedValue.find(value), std::string::npos);
    }
    EXPECT_EQ(store.Unprotect(protectedValue), value);
    sealed.push_back(protectedValue);
  }
  // A fresh nonce every time: equal secrets never look equal at rest.
  EXPECT_NE(store.Protect("same"), store.Protect("same"));

  TSecretsStore again(KeyFile());  // as the next start of the program, or the other program
  for (size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(again.Unprotect(sealed[i]), values[i]);
}

TEST_F(SecretsStoreTest, AlteredValuesAndValuesOfAnotherInstallationAreRefused) {
  TSecretsStore store(KeyFile());
  std::string sealed = store.Protect("broker-password");
  std::vector<std::string> broken;
  for (size_t at = 7; at < sealed.size(); ++at) {
    std::string changed = sealed;
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    broken.push_back(changed);
  }
  broken.push_back(sealed.substr(0, sealed.size() - 4));
  broken.push_back("enc:v1:");
  broken.push_back("enc:v1:not base64!");
  broken.push_back("enc:v1:AAAA");
  for (const auto& value : broken) EXPECT_THROW(store.Unprotect(value), ESecretsStoreError) << value;

  test::TTempFolder other;
  TSecretsStore foreign(other.File("secrets.key"));
  EXPECT_THROW(foreign.Unprotect(sealed), ESecretsStoreError);
  try {
    foreign.Unprotect(sealed);
  } catch (const ESecretsStoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("broker-password"), std::string::npos);
  }
}

TEST_F(SecretsStoreTest, PlainValuesOfOlderFilesAreReadAsTheyStand) {
  TSecretsStore store(KeyFile());
  for (const std::string plain : {"", "plain", "enc:v2:future", "ENC:v1:upper"}) {
    EXPECT_FALSE(TSecretsStore::IsProtected(plain));
    EXPECT_EQ(store.Unprotect(plain), plain);
  }
}

TEST_F(SecretsStoreTest, TheKeyFileIsOwnerOnlyAndMadeOnceEvenByRacingStarts) {
  std::vector<std::thread> starts;
  std::vector<std::string> sealed(8);
  for (size_t i = 0; i < sealed.size(); ++i)
    starts.emplace_back([&, i] { sealed[i] = TSecretsStore(KeyFile()).Protect("v" + std::to_string(i)); });
  for (auto& t : starts) t.join();
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  EXPECT_EQ(test::ReadWholeFile(KeyFile()).size(), 32u);
  // Every racer ended up with the same key; no temporary files are left behind.
  TSecretsStore store(KeyFile());
  for (size_t i = 0; i < sealed.size(); ++i) EXPECT_EQ(store.Unprotect(sealed[i]), "v" + std::to_string(i));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), 1);

  // A key file others could read is tightened; a damaged one is refused.
  chmod(KeyFile().c_str(), 0644);
  TSecretsStore reopened(KeyFile());
  EXPECT_EQ(ModeOf(KeyFile()), 0600u);
  std::ofstream(KeyFile(), std::ios::trunc) << "short";
  EXPECT_THROW(TSecretsStore{KeyFile()}, ESecretsStoreError);
}

TEST_F(SecretsStoreTest, SecretFilesAreWrittenOwnerOnlyAndTheInstallationStoreLivesInTheConfigurationFolder) {
  std::string file = FFolder.File("broker.ini");
  std::ofstream(file) << "old";
  chmod(file.c_str(), 0644);
  WriteSecretFile(file, "Password=enc:v1:...\n");
  EXPECT_EQ(test::ReadWholeFile(file), "Password=enc:v1:...\n");
  EXPECT_EQ(ModeOf(file), 0600u);

  test::TConfigurationScope scope;
  std::string sealed = km::SecretsStore().Protect("x");
  EXPECT_EQ(km::SecretsStore().Unprotect(sealed), "x");
  EXPECT_EQ(ModeOf(scope.ConfigurationFolder() + "/secrets.key"), 0600u);
}

}  // namespace
}  // namespace km
