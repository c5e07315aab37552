/*
 * Encrypts stored passwords with AES-256-GCM and decrypts them, using a 32-byte key that is read
 * from a file, or created there on first use, when the store is made. Protect writes a prefix and
 * the Base64 form of nonce, ciphertext and tag; Unprotect checks and reverses that, and returns
 * text without the prefix unchanged. ReadStoredSecret applies this to an ini value and reports a
 * store error as text instead of throwing.
 */
#include "model/SecretsStoreUnit.h"

#include "base/IniFilesClassHelperUnit.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"
#include "platform/FolderSharing.h"
#include "platform/TemporaryFile.h"

namespace km {

namespace {

KM_RESOURCESTRING(SSecretDamaged, "Сохранённый пароль повреждён или зашифрован ключом другой установки");
KM_RESOURCESTRING(SSecretsFileError, "Ошибка файла \"%s\": %s");

// 12 bytes is OpenSSL's default nonce length for GCM, so no call sets it; another size would need
// one.
constexpr size_t NonceSize = 12;
constexpr size_t TagSize = 16;

[[noreturn]] void FileError(const std::string& aPath, const std::string& aReason) {
  throw ESecretsStoreError(LoadResStringFormat(SSecretsFileError, {aPath, aReason}));
}

// Malformed text and a failed tag share one message, because the tag cannot tell changed data from
// a wrong key.
[[noreturn]] void Damaged() { throw ESecretsStoreError(LoadResString(SSecretDamaged)); }

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

TCipherContext NewContext() {
  TCipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context) throw ESecretsStoreError("EVP_CIPHER_CTX_new");
  return context;
}

std::string Base64Encode(const std::vector<uint8_t>& aBytes) {
  // Four characters for every started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 28 bytes need 4 * 10 + 1 = 41, later cut to 40.
  std::string text(4 * ((aBytes.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), aBytes.data(), static_cast<int>(aBytes.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// False on anything that is not canonical padded base64.
bool Base64Decode(std::string_view aText, std::vector<uint8_t>& aBytes) {
  if (aText.empty() || aText.size() % 4 != 0 || aText.size() > 1 << 20) return false;
  // EVP_DecodeBlock tolerates surrounding whitespace, so the alphabet is checked here first, with
  // = allowed only in the last two places.
  for (size_t i = 0; i < aText.size(); ++i) {
    char c = aText[i];
    bool padding = c == '=' && i >= aText.size() - 2 && (i == aText.size() - 1 || aText.back() == '=');
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || padding)) return false;
  }
  aBytes.resize(aText.size() / 4 * 3);
  int n = EVP_DecodeBlock(aBytes.data(), reinterpret_cast<const unsigned char*>(aText.data()),
                          static_cast<int>(aText.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: TWE= gives 3, of which 2 are real. TWF= decodes
  // to the same 2 bytes but encodes back as TWE=, so it is refused.
  size_t pad = aText.back() == '=' ? (aText[aText.size() - 2] == '=' ? 2 : 1) : 0;
  aBytes.resize(static_cast<size_t>(n) - pad);
  // Only the one spelling Protect writes: unused bits of the last group must be zero.
  return Base64Encode(aBytes) == aText;
}

// Returns false only when the file does not exist, which lets the constructor create it. Other
// failures to open or read it throw, so an unreadable key is not replaced.
bool ReadKey(const std::string& aPath, std::array<uint8_t, 32>& aKey) {
  int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    FileError(aPath, strerror(errno));
  }
  // A key others could read has leaked already; at least stop it leaking further. In a group's
  // folder every member's programs read it.
  NarrowFileModeIn(fd, FolderOf(aPath), 0600);
  ssize_t n = read(fd, aKey.data(), aKey.size());
  // A 33rd byte shows that the file is too long, which reading 32 bytes alone would not reveal.
  uint8_t extra;
  bool more = n == static_cast<ssize_t>(aKey.size()) && read(fd, &extra, 1) > 0;
  close(fd);
  if (n != static_cast<ssize_t>(aKey.size()) || more) FileError(aPath, "wrong size");
  return true;
}

// A fresh owner-only temporary file beside aPath holding aBytes, on the disk.
std::unique_ptr<TTemporaryFile> WriteTemporary(const std::string& aPath, std::string_view aBytes) {
  const std::string folder = FolderOf(aPath);
  auto temporary = std::make_unique<TTemporaryFile>(folder, std::filesystem::path(aPath).filename().string(), 0600);
  // The mode is set before the bytes are written, and fsync comes before the file gets its final
  // name, so that name does not lead to half-written contents after a crash.
  if (!temporary->Opened() || !ApplyFileModeIn(temporary->Descriptor(), folder, 0600) || !temporary->Write(aBytes) ||
      fsync(temporary->Descriptor()) != 0)
    FileError(aPath, strerror(errno));
  return temporary;
}

}  // namespace

TSecretsStore::TSecretsStore(const std::string& aKeyFilePath) : FKeyFilePath(aKeyFilePath) {
  if (ReadKey(FKeyFilePath, FKey)) return;
  std::array<uint8_t, 32> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) FileError(FKeyFilePath, "no random bytes");
  // Linked into place only when complete; when another process got there first, its key wins.
  const auto temporary =
      WriteTemporary(FKeyFilePath, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // Unlike a rename, link fails with EEXIST instead of replacing a key that another process has
  // just put there and may already have encrypted with.
  int linked = link(temporary->Path().c_str(), FKeyFilePath.c_str());
  int error = errno;
  if (linked != 0 && error != EEXIST) FileError(FKeyFilePath, strerror(error));
  // Reads back the file that won, so that processes starting together share one key.
  if (!ReadKey(FKeyFilePath, FKey)) FileError(FKeyFilePath, "missing");
}

TSecretsStore::TSecretsStore(const std::array<uint8_t, SecretsKeySize>& aKey) : FKey(aKey) {}

bool TSecretsStore::IsProtected(std::string_view aStored) { return aStored.starts_with(SecretsProtectedPrefix); }

std::string TSecretsStore::Protect(std::string_view aPlain) const {
  std::vector<uint8_t> sealed(NonceSize + aPlain.size() + TagSize);
  // GCM must not reuse a nonce under one key, so each call draws a random one; equal passwords
  // therefore give different stored texts.
  if (RAND_bytes(sealed.data(), NonceSize) != 1) throw ESecretsStoreError("RAND_bytes");
  auto context = NewContext();
  int n = 0;
  // The update with a null output adds the prefix as authenticated data: it is not encrypted, but
  // Unprotect must supply the same prefix or the tag check fails.
  bool ok =
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), sealed.data()) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(SecretsProtectedPrefix.data()),
                        static_cast<int>(SecretsProtectedPrefix.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), sealed.data() + NonceSize, &n, reinterpret_cast<const uint8_t*>(aPlain.data()),
                        static_cast<int>(aPlain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), sealed.data() + NonceSize + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, sealed.data() + NonceSize + aPlain.size()) == 1;
  if (!ok) throw ESecretsStoreError("AES-256-GCM");
  return std::string(SecretsProtectedPrefix) + Base64Encode(sealed);
}

std::string TSecretsStore::Unprotect(std::string_view aStored) const {
  if (!IsProtected(aStored)) return std::string(aStored);
  std::vector<uint8_t> sealed;
  if (!Base64Decode(aStored.substr(SecretsProtectedPrefix.size()), sealed) || sealed.size() < NonceSize + TagSize)
    Damaged();
  // At least 28 bytes are present here, so the subtraction cannot wrap; exactly 28 means an empty
  // password.
  size_t length = sealed.size() - NonceSize - TagSize;
  std::string plain(length, '\0');
  auto context = NewContext();
  int n = 0;
  bool ok =
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, FKey.data(), sealed.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(SecretsProtectedPrefix.data()),
                        static_cast<int>(SecretsProtectedPrefix.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), reinterpret_cast<uint8_t*>(plain.data()), &n, sealed.data() + NonceSize,
                        static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, sealed.data() + NonceSize + length) == 1;
  int tail = 0;
  // The tag is checked only in the final call, so plain must not be used before that succeeds.
  if (!ok || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<uint8_t*>(plain.data()) + n, &tail) != 1) Damaged();
  return plain;
}

TSecretsStore SecretsStore() {
  return TSecretsStore(IncludeTrailingPathDelimiter(ConfigurationDirectory()) + SecretsKeyFileName);
}

void WriteSecretFile(const std::string& aPath, std::string_view aContents) {
  const auto temporary = WriteTemporary(aPath, aContents);
  if (!temporary->Commit(aPath)) FileError(aPath, strerror(errno));
}

void KeepSecretFileMode(const std::string& aPath) {
  const int fd = open(aPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // nothing there to keep
  NarrowFileModeIn(fd, FolderOf(aPath), 0600);
  close(fd);
}

// The English twins of this module's texts.
void RegisterSecretsStoreTexts() {
  AddEnglishResourceStrings({
      {&SSecretDamaged, "A stored password is damaged or was encrypted with another installation's key"},
      {&SSecretsFileError, "File \"%s\" error: %s"},
  });
}

TStoredSecret ReadStoredSecret(const TMemIniFile& aIniFile, const std::string& aSection, const std::string& aKey) {
  TStoredSecret secret;
  if (!aIniFile.ValueExists(aSection, aKey)) return secret;
  secret.Present = true;
  const std::string stored = aIniFile.ReadString(aSection, aKey, "");
  if (!TSecretsStore::IsProtected(stored)) {
    secret.Value = stored;
    // An empty value is present but holds no secret, so it does not count as a password stored
    // unencrypted.
    secret.Plain = !stored.empty();
    return secret;
  }
  try {
    secret.Value = SecretsStore().Unprotect(stored);
  } catch (const ESecretsStoreError& e) {
    // Value is not assigned on this path, so a caller learns of the failure from Error.
    secret.Error = e.what();
  }
  return secret;
}

}  // namespace km
