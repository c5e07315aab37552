/*
 * Keeps a messenger client's settings and chat lists behind one lock, moves them to and from an
 * INI file and puts the busy callback around each API request. Work on the shared fields happens
 * under the lock, while the file write and the HTTPS request run after it is released, so a slow
 * disk or network does not hold up other users of the client.
 */
#include "notify/MessengerClientUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/SecretsStoreUnit.h"
#include "platform/ConfigurationFolder.h"

#include <mutex>

namespace km {

// BaseAddress is declared before FNames and so initialized first; it must read aNames, not the
// member. The copied names are bare pointers, so their texts have to outlive the client.
TMessengerClient::TMessengerClient(const TNames& aNames) : BaseAddress(aNames.DefaultBaseAddress), FNames(aNames) {}

void TMessengerClient::SetNotificationInProcessCallback(TNotificationInProcessCallback aCallback) {
  std::lock_guard lock(FMonitor);
  FNotificationInProcessCallback = std::move(aCallback);
}

TChatRecipients* TMessengerClient::FindRecipients(const TGUID& aGUID) const {
  std::lock_guard lock(FMonitor);
  for (const auto& list : RecipientsLists)
    if (list->GUID() == aGUID) return list.get();
  return nullptr;
}

std::string TMessengerClient::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + FNames.FileName;
}

void TMessengerClient::SaveClient() const {
  // Starts empty rather than from the old file, so keys that are not written below disappear from
  // the disk.
  TMemIniFile ini;
  {
    std::lock_guard lock(FMonitor);
    ini.WriteString(FNames.Section, FNames.TokenKey, Token.empty() ? std::string() : SecretsStore().Protect(Token));
    // A file without this key follows the built-in default address.
    if (BaseAddress != FNames.DefaultBaseAddress) ini.WriteString(FNames.Section, "BaseAddress", BaseAddress);
    if (!CertificateAuthorityFile.empty())
      ini.WriteString(FNames.Section, "CertificateAuthorityFile", CertificateAuthorityFile);
    // Sections are numbered from 0 without gaps, because loading stops at the first missing one.
    for (size_t i = 0; i < RecipientsLists.size(); ++i)
      RecipientsLists[i]->SaveRecipients(ini, Format(FNames.ListSection, static_cast<int>(i)));
  }
  WriteSecretFile(ConfigFile(), "\xEF\xBB\xBF" + ini.GetStrings());
}

bool TMessengerClient::LoadClient(const TMemIniFile& aIniFile) {
  bool plainToken = false;
  std::lock_guard lock(FMonitor);
  // Without a stored entry the current token and error stay as they are.
  if (TStoredSecret token = ReadStoredSecret(aIniFile, FNames.Section, FNames.TokenKey); token.Present) {
    Token = token.Value;
    plainToken = token.Plain;
    FTokenError = token.Error;
  }
  BaseAddress = aIniFile.ReadString(FNames.Section, "BaseAddress", BaseAddress);
  CertificateAuthorityFile = aIniFile.ReadString(FNames.Section, "CertificateAuthorityFile", CertificateAuthorityFile);
  // Lists are added to those already held, and the limit counts both, so a second load would not
  // replace the first.
  for (int i = 0; RecipientsLists.size() < MaxRecipientsLists; ++i) {
    const std::string section = Format(FNames.ListSection, i);
    if (!aIniFile.SectionExists(section)) break;
    RecipientsLists.push_back(NewRecipients());
    RecipientsLists.back()->LoadRecipients(aIniFile, section);
  }
  return plainToken;
}

void TMessengerClient::LoadClient() {
  const std::string file = ConfigFile();
  // The overload has released the lock by the time SaveClient takes it.
  if (LoadClient(TMemIniFile(file))) {
    SaveClient();  // the plain token leaves the disk at once
  } else {
    KeepSecretFileMode(file);
  }
}

TMessengerClient::TSendSettings TMessengerClient::SendSettings() const {
  std::lock_guard lock(FMonitor);
  return {Token, BaseAddress, CertificateAuthorityFile, FTokenError};
}

THTTPSReply TMessengerClient::Perform(const THTTPSRequest& aRequest, std::stop_token aStop) const {
  TNotificationInProcessCallback callback;
  {
    std::lock_guard lock(FMonitor);
    // Called from a copy outside the lock: the callback may use the client itself, and the true
    // and false calls reach the same function even if it is replaced meanwhile.
    callback = FNotificationInProcessCallback;
  }
  if (callback) callback(true);
  try {
    THTTPSReply reply = PerformHTTPSRequest(aRequest, aStop);
    if (callback) callback(false);
    return reply;
  } catch (...) {
    if (callback) callback(false);
    throw;
  }
}

}  // namespace km
