// Recipient lists of every kind: descriptions, sections, copies.
#include "base/IniFilesClassHelperUnit.h"
#include "notify/RecipientsUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

// A list describes itself as its name with the entry count in brackets, so an untouched list shows
// (0). A chat puts its comment before the identifier and falls back to the bare identifier when
// the comment is empty.
TEST(RecipientLists, DescriptionsCountTheEntries) {
  TEmailRecipients emails;
  emails.SetName("Дежурные");
  emails.Emails() = {"a@example.com", "b@example.com", "c@example.com"};
  EXPECT_EQ(emails.Description(), "Дежурные (3)");
  TTelegramRecipients chats;
  chats.SetName("Чаты");
  EXPECT_EQ(chats.Description(), "Чаты (0)");
  EXPECT_EQ((TChat{"-100123", "смена"}).Description(), "смена [-100123]");
  EXPECT_EQ((TChat{"-100123", ""}).Description(), "-100123");
}

TEST(RecipientLists, SectionsOfEveryKindRoundTrip) {
  TMemIniFile ini;
  std::vector<std::unique_ptr<TRecipients>> lists;
  auto emails = std::make_unique<TEmailRecipients>();
  emails->Emails() = {"a@example.com", "b=c@example.com"};
  auto numbers = std::make_unique<TSMSRecipients>();
  numbers->Numbers() = {"+79001234567"};
  auto telegram = std::make_unique<TTelegramRecipients>();
  telegram->Chats() = {{"1", "первый"}, {"2", ""}};
  auto viber = std::make_unique<TViberRecipients>();
  viber->Chats() = {{"x==", "y"}};
  lists.push_back(std::move(emails));
  lists.push_back(std::move(numbers));
  lists.push_back(std::move(telegram));
  lists.push_back(std::move(viber));
  for (size_t i = 0; i < lists.size(); ++i) {
    lists[i]->SetName("list " + std::to_string(i));
    // Saving has to empty the section first. Otherwise entries left by a longer list would survive
    // a shorter save and be read back with it.
    ini.WriteString("L" + std::to_string(i), "Stale", "1");
    lists[i]->SaveRecipients(ini, "L" + std::to_string(i));
    EXPECT_FALSE(ini.ValueExists("L" + std::to_string(i), "Stale"));
    auto loaded = lists[i]->NewInstance();
    loaded->LoadRecipients(ini, "L" + std::to_string(i));
    EXPECT_EQ(loaded->GUID(), lists[i]->GUID());
    EXPECT_EQ(loaded->Description(), lists[i]->Description());
  }
  EXPECT_EQ(ini.ReadSection("L0"), (std::vector<std::string>{"GUID", "Name", "Email0", "Email1"}));
  EXPECT_EQ(ini.ReadSection("L1"), (std::vector<std::string>{"GUID", "Name", "Number0"}));
  // The comment key is written even when the comment is empty: the second chat has none, yet
  // Comment1 is there.
  EXPECT_EQ(ini.ReadSection("L2"),
            (std::vector<std::string>{"GUID", "Name", "ChatID0", "Comment0", "ChatID1", "Comment1"}));
}

TEST(RecipientLists, ReadingStopsAtTheFirstGapAndReplacesWhatWasThere) {
  TMemIniFile ini;
  // Email2 is absent, so reading ends after b and never reaches Email3. The missing Comment0 ends
  // nothing: that chat gets an empty comment.
  ini.SetStrings("[E]\nEmail0=a\nEmail1=b\nEmail3=d\n[T]\nChatID0=1\nChatID1=2\nComment1=two\n");
  TEmailRecipients emails;
  emails.Emails() = {"old@example.com"};
  const TGUID guid = emails.GUID();
  emails.SetName("kept");
  emails.LoadRecipients(ini, "E");
  EXPECT_EQ(emails.Emails(), (std::vector<std::string>{"a", "b"}));
  // The section has neither GUID nor Name, so both stay as they were, while the old address is
  // gone.
  EXPECT_EQ(emails.GUID(), guid);
  EXPECT_EQ(emails.Name(), "kept");
  TTelegramRecipients chats;
  chats.LoadRecipients(ini, "T");
  EXPECT_EQ(chats.Chats(), (std::vector<TChat>{{"1", ""}, {"2", "two"}}));
}

TEST(RecipientLists, ACopyKeepsTheIdentityAndTakesEntriesOnlyOfItsKind) {
  TEmailRecipients source;
  source.SetName("source");
  source.Emails() = {"a@example.com"};
  TEmailRecipients copy;
  copy.Assign(source);
  EXPECT_EQ(copy.GUID(), source.GUID());
  EXPECT_EQ(copy.Emails(), source.Emails());
  TSMSRecipients numbers;
  numbers.Numbers() = {"+1"};
  // Across kinds, Assign carries over GUID and name but leaves the entries alone.
  numbers.Assign(source);
  EXPECT_EQ(numbers.GUID(), source.GUID());
  EXPECT_EQ(numbers.Name(), "source");
  EXPECT_EQ(numbers.Numbers(), (std::vector<std::string>{"+1"}));
  TViberRecipients viber;
  viber.Chats() = {{"v", ""}};
  // Both of these kinds hold TChat entries, so an equal entry type is not enough for a copy: the
  // kind of the list decides.
  TTelegramRecipients telegram;
  telegram.Chats() = {{"t", ""}};
  viber.Assign(telegram);
  EXPECT_EQ(viber.Chats(), (std::vector<TChat>{{"v", ""}}));
  // New lists get different GUIDs, so the equal ones above come from Assign.
  EXPECT_NE(TEmailRecipients().GUID(), TEmailRecipients().GUID());
}

}  // namespace
}  // namespace km
