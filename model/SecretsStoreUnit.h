#pragma once
// The one store of secrets kept at rest (broker, mail and messenger passwords, tokens): values
// are encrypted with AES-256-GCM under a random key of this installation, kept in a key file of
// the configuration folder that only the owner may read. A stored value reads
//   "enc:v1:" + base64(nonce | ciphertext | tag)
// and a value without that prefix is taken as plain text, as files written before protection hold
// it; the caller saves it protected the next time it writes. Secrets never go to logs, the journal
// or the screen: nothing here puts a value into a message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace km {

class ESecretsStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view SecretsProtectedPrefix = "enc:v1:";
inline constexpr const char* SecretsKeyFileName = "secrets.key";
// The key file holds the key's bytes and nothing else.
inline constexpr size_t SecretsKeySize = 32;

class TSecretsStore {
 public:
  // Opens the key file, creating it (mode 0600, in a group's folder 0660; atomically) when there
  // is none yet.
  explicit TSecretsStore(const std::string& aKeyFilePath);
  // A store over a key that is no key file of this installation (a backup's, checked before it is
  // restored); KeyFilePath is empty.
  explicit TSecretsStore(const std::array<uint8_t, SecretsKeySize>& aKey);

  std::string Protect(std::string_view aPlain) const;
  // Decrypts a protected value; a value altered or protected under another key raises. Any other
  // value is returned as it stands.
  std::string Unprotect(std::string_view aStored) const;
  static bool IsProtected(std::string_view aStored);

  const std::string& KeyFilePath() const { return FKeyFilePath; }

 private:
  std::string FKeyFilePath;
  std::array<uint8_t, SecretsKeySize> FKey{};
};

// The store of this installation: its key file in the configuration folder.
TSecretsStore SecretsStore();

class TMemIniFile;

// A secret as a settings file holds it, read back as plain text.
struct TStoredSecret {
  bool Present = false;  // the key is in the file
  std::string Value;     // plain text; empty when it could not be decrypted
  bool Plain = false;    // held unprotected and not empty: the caller saves it protected
  std::string Error;     // why a protected value could not be decrypted (another key, altered)
};
// Reads aKey of aSection; nothing of the value goes into Error.
TStoredSecret ReadStoredSecret(const TMemIniFile& aIniFile, const std::string& aSection, const std::string& aKey);

// Replaces aPath with aContents through a temporary file of the same folder, readable and writable
// by the owner only (in a group's folder by the group too, whose members' programs all read it):
// for every file that holds secrets.
void WriteSecretFile(const std::string& aPath, std::string_view aContents);
// A file holding secrets that is read and not written again gets the rights WriteSecretFile gives:
// in a private folder wider rights are taken away, in a group's folder the group's are given.
void KeepSecretFileMode(const std::string& aPath);

}  // namespace km
