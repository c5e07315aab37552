#pragma once
// Named, reusable destination lists of one delivery channel (e-mail addresses, phone numbers,
// Telegram or Viber chats). They live in their channel's client and its settings file, one
// section per list, and rules and autoreports name them by GUID. Entries are kept as typed.
#include "base/GUID.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TMemIniFile;

// The most recipient lists a settings file is read for (a client's lists, a rule's references to
// them): a damaged or hostile file cannot make the reading go on without end.
inline constexpr size_t MaxRecipientsLists = 1 << 12;

class TRecipients {
 public:
  // A new GUID, an empty name and no entries.
  TRecipients() : FGUID(TGUID::NewGUID()) {}
  virtual ~TRecipients() = default;
  TRecipients(const TRecipients&) = delete;
  TRecipients& operator=(const TRecipients&) = delete;

  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aValue) { FGUID = aValue; }
  const std::string& Name() const { return FName; }
  void SetName(std::string aValue) { FName = std::move(aValue); }

  // "%s (%d)": the name and the number of entries.
  std::string Description() const;
  // Erases the section and writes "GUID", "Name" and the entries.
  void SaveRecipients(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  // Reads "GUID" and "Name" (the current values as defaults) and replaces the entries by those
  // of the section, up to the first missing index.
  void LoadRecipients(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // Copies the GUID and the name (a list edited as a copy keeps its identity); the entries
  // only from a list of the same kind.
  virtual void Assign(const TRecipients& aSource);
  // The virtual constructor.
  virtual std::unique_ptr<TRecipients> NewInstance() const = 0;

  virtual size_t Count() const = 0;

 protected:
  virtual void SaveEntries(TMemIniFile& aMemIniFile, const std::string& aSection) const = 0;
  virtual void LoadEntries(const TMemIniFile& aMemIniFile, const std::string& aSection) = 0;

 private:
  TGUID FGUID;
  std::string FName;
};

// A list of strings under one numbered key ("Email%d", "Number%d").
class TStringRecipients : public TRecipients {
 public:
  std::vector<std::string>& Entries() { return FEntries; }
  const std::vector<std::string>& Entries() const { return FEntries; }
  size_t Count() const override { return FEntries.size(); }
  void Assign(const TRecipients& aSource) override;

 protected:
  explicit TStringRecipients(const char* aKey) : FKey(aKey) {}
  void SaveEntries(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadEntries(const TMemIniFile& aMemIniFile, const std::string& aSection) override;

 private:
  const char* FKey;
  std::vector<std::string> FEntries;
};

class TEmailRecipients : public TStringRecipients {
 public:
  TEmailRecipients() : TStringRecipients("Email") {}
  std::vector<std::string>& Emails() { return Entries(); }
  const std::vector<std::string>& Emails() const { return Entries(); }
  std::unique_ptr<TRecipients> NewInstance() const override { return std::make_unique<TEmailRecipients>(); }
};

class TSMSRecipients : public TStringRecipients {
 public:
  TSMSRecipients() : TStringRecipients("Number") {}
  std::vector<std::string>& Numbers() { return Entries(); }
  const std::vector<std::string>& Numbers() const { return Entries(); }
  std::unique_ptr<TRecipients> NewInstance() const override { return std::make_unique<TSMSRecipients>(); }
};

// One messenger chat: the identifier the service expects and the user's note.
struct TChat {
  std::string ChatID;
  std::string Comment;
  // The identifier alone, or "%s [%s]" of the comment and the identifier.
  std::string Description() const;
  friend bool operator==(const TChat&, const TChat&) = default;
};

// Chats under "ChatID%d" and "Comment%d".
class TChatRecipients : public TRecipients {
 public:
  std::vector<TChat>& Chats() { return FChats; }
  const std::vector<TChat>& Chats() const { return FChats; }
  size_t Count() const override { return FChats.size(); }
  void Assign(const TRecipients& aSource) override;

 protected:
  void SaveEntries(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadEntries(const TMemIniFile& aMemIniFile, const std::string& aSection) override;

 private:
  std::vector<TChat> FChats;
};

class TTelegramRecipients : public TChatRecipients {
 public:
  using TTelegramChat = TChat;
  std::unique_ptr<TRecipients> NewInstance() const override { return std::make_unique<TTelegramRecipients>(); }
};

class TViberRecipients : public TChatRecipients {
 public:
  using TViberChat = TChat;
  std::unique_ptr<TRecipients> NewInstance() const override { return std::make_unique<TViberRecipients>(); }
};

}  // namespace km
