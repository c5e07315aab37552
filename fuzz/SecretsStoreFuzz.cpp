// Any text as a stored secret read from a settings file: it is taken as plain, or decrypted, or
// refused with the store's own error; never a read outside the text.
#include "model/SecretsStoreUnit.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static km::TSecretsStore store([] {
    std::string folder = "/tmp/km-secrets-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    return folder + "/secrets.key";
  }());
  std::string stored(reinterpret_cast<const char*>(data), size);
  try {
    std::string value = store.Unprotect(stored);
    if (!km::TSecretsStore::IsProtected(stored) && value != stored) std::abort();
  } catch (const km::ESecretsStoreError&) {
  }
  // What the store writes it reads back.
  if (store.Unprotect(store.Protect(stored)) != stored) std::abort();
  return 0;
}
