// The client settings dialogs' rules without widgets: the lists' working copies, the e-mail
// protections and their ports, the modem's test number and signal line.
#include "dialogs/ClientSettingsModelUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <gtest/gtest.h>

#include <climits>

namespace km {
namespace {

using enum TSMTPClient::TIdUseTLS;

// Answers as Yes says and records each question, so a test can refuse, then confirm, and see
// afterwards which calls asked at all.
class TQuestionDialogs : public IUserDialogs {
 public:
  bool AskYesNo(const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    return Yes;
  }
  bool Yes = true;
  std::vector<std::string> Questions;
};

// The copies keep each list's identity and kind, and the client sees nothing until CopyTo.
TEST(ClientSettingsModel, ListCopiesKeepGUIDsAndReachTheClientOnlyInCopyTo) {
  // The test keeps its own pointer so that it can change Yes and read Questions after handing the
  // dialogs over.
  auto dialogs = std::make_shared<TQuestionDialogs>();
  SetUserDialogs(dialogs);
  std::vector<std::unique_ptr<TTelegramRecipients>> client;
  for (const char* name : {"Смена", "Склад"}) {
    client.push_back(std::make_unique<TTelegramRecipients>());
    client.back()->SetName(name);
    client.back()->Chats() = {{"-100", name}};
  }
  // Saved by value, because CopyTo later rewrites the client's lists.
  const TGUID first = client[0]->GUID(), second = client[1]->GUID();
  // The empty list passed in sets the kind: NewList further down returns a TTelegramRecipients
  // too.
  TRecipientsListsCopies copies(std::make_unique<TTelegramRecipients>());
  copies.CopyFrom(client);
  EXPECT_EQ(copies.Descriptions(), (std::vector<std::string>{"Смена (1)", "Склад (1)"}));
  // The copy is a separate object, which is what keeps the edits below away from the client.
  EXPECT_NE(&copies.At(0), client[0].get());

  static_cast<TChatRecipients&>(copies.At(1)).Chats().push_back({"-200", ""});
  auto added = copies.NewList();
  EXPECT_NE(dynamic_cast<TTelegramRecipients*>(added.get()), nullptr);
  added->SetName("Новый");
  copies.Append(std::move(added));
  dialogs->Yes = false;
  // The operator says no, so the list stays at index 0 and the next confirmed Delete(0) asks about
  // the same one.
  EXPECT_FALSE(copies.Delete(0));
  dialogs->Yes = true;
  // After the append the valid indexes are 0 to 2. Index 3 is refused without a question, which is
  // why two questions are recorded for three calls.
  EXPECT_FALSE(copies.Delete(3));
  EXPECT_TRUE(copies.Delete(0));
  EXPECT_EQ(dialogs->Questions, (std::vector<std::string>{"Удалить список получателей \"Смена (1)\"?",
                                                          "Удалить список получателей \"Смена (1)\"?"}));
  // Nothing of it reached the client so far.
  ASSERT_EQ(client.size(), 2u);
  EXPECT_EQ(client[1]->Chats().size(), 1u);

  // The client takes over the state of the copies as a whole: the deleted list goes, the edited
  // one moves from index 1 to 0 with its GUID, and the new one follows.
  copies.CopyTo(client);
  ASSERT_EQ(client.size(), 2u);
  EXPECT_EQ(client[0]->GUID(), second);
  EXPECT_EQ(client[0]->Chats().size(), 2u);
  EXPECT_EQ(client[1]->Name(), "Новый");
  // The new list has an identity of its own and does not inherit that of the deleted one.
  EXPECT_NE(client[1]->GUID(), first);
  // The dialogs object is registered globally, so it is taken out again before other tests run.
  SetUserDialogs(nullptr);
}

// Every stored protection shows as a choice of its own and survives OK; choosing moves the port.
TEST(ClientSettingsModel, ProtectionsShowKeepAndSetPorts) {
  struct TCase {
    TSMTPClient::TIdUseTLS Stored;
    int Shown;
  };
  // The last case is a stored value with no row of its own. It is shown in row 3, like
  // utUseRequireTLS.
  const TCase cases[] = {{utNoTLSSupport, 0},
                         {utUseImplicitTLS, 1},
                         {utUseExplicitTLS, 2},
                         {utUseRequireTLS, 3},
                         {static_cast<TSMTPClient::TIdUseTLS>(7), 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Stored));
    EXPECT_EQ(SMTPProtectionIndex(c.Stored), c.Shown);
    // The stored value is passed along so that an unchanged row returns it as it was. Without it,
    // opening the dialog and pressing OK would turn 7 into utUseRequireTLS.
    EXPECT_EQ(SMTPProtectionToStore(c.Shown, c.Stored), c.Stored);
  }
  const auto& items = SMTPProtectionItems();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Port, 25);
  EXPECT_EQ(items[1].Port, 465);
  // Rows 2 and 3 share port 587, so the port alone does not tell which protection was chosen.
  EXPECT_EQ(items[2].Port, 587);
  EXPECT_EQ(items[3].Port, 587);
  // Choosing a different row does replace the stored value, including one without a row of its
  // own, as the next line shows.
  EXPECT_EQ(SMTPProtectionToStore(2, utUseRequireTLS), utUseExplicitTLS);
  EXPECT_EQ(SMTPProtectionToStore(0, static_cast<TSMTPClient::TIdUseTLS>(7)), utNoTLSSupport);
  // Both conditions are needed for a password in clear: the flag is set and there is no TLS. The
  // checks below change one of them at a time.
  EXPECT_TRUE(SMTPPasswordInClear(true, utNoTLSSupport));
  for (auto protection : {utUseImplicitTLS, utUseRequireTLS, utUseExplicitTLS})
    EXPECT_FALSE(SMTPPasswordInClear(true, protection));
  EXPECT_FALSE(SMTPPasswordInClear(false, utNoTLSSupport));
}

// The OK and test rules of the GSM, messenger and e-mail dialogs, each disabled state with what
// enables it, in both languages.
TEST(ClientSettingsModel, DisabledCommandsSayWhatEnablesThem) {
  struct TCase {
    const char* What;
    // A function, not a ready state, because the reason is worded when the state is computed, and
    // the loop sets the language first.
    TControlState (*State)();
    std::string Russian, English;  // empty: enabled
  };
  // The order of reasons matters. A missing port is named before a missing speed, and missing
  // settings before a running test. Captions are quoted as passed in, without the "&" accelerator
  // mark, so they stay Russian in the English text.
  const TCase cases[] = {
      {"GSM without a port", [] { return GSMSettingsState(false, true); }, "Выберите порт модема",
       "Choose the modem's port"},
      {"GSM without port or speed", [] { return GSMSettingsState(false, false); }, "Выберите порт модема",
       "Choose the modem's port"},
      {"GSM without a speed", [] { return GSMSettingsState(true, false); }, "Выберите скорость связи с модемом",
       "Choose the modem's baud rate"},
      {"GSM chosen", [] { return GSMSettingsState(true, true); }, "", ""},
      {"a test running", [] { return ClientTestState(GSMSettingsState(true, true), true); },
       "Дождитесь окончания проверки", "Wait until the test ends"},
      {"a test without a port", [] { return ClientTestState(GSMSettingsState(false, true), true); },
       "Выберите порт модема", "Choose the modem's port"},
      {"no token", [] { return MessengerSettingsState("", "Токен бота"); }, "Заполните поле \"Токен бота\"",
       "Fill in \"Токен бота\""},
      {"blanks are a token", [] { return MessengerSettingsState("  ", "Токен бота"); }, "", ""},
      {"no authentication", [] { return SMTPLoginState(false, "&Аутентификация"); }, "Отметьте \"Аутентификация\"",
       "Tick \"Аутентификация\""},
      {"authentication", [] { return SMTPLoginState(true, "Аутентификация"); }, "", ""},
  };
  for (const auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    TLanguageManager::GetInstance().SetLanguage(language);
    for (const TCase& c : cases) {
      const std::string& reason = language == TLanguageManager::TLanguage::Russian ? c.Russian : c.English;
      // A state is enabled exactly when its reason is empty.
      EXPECT_EQ(c.State(), (TControlState{reason.empty(), reason})) << c.What;
    }
  }
  // The language is global, and other tests here compare Russian texts.
  TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
}

// Only digits, with an optional "+", reach the modem's command line.
TEST(ClientSettingsModel, TestNumbersAreDigitsWithAnOptionalPlus) {
  // The last number has 20 digits, the longest accepted; the 21 digits among the bad ones are one
  // too many.
  for (const char* good : {"+79001234567", "89001234567", "1", "+12345678901234567890"})
    EXPECT_TRUE(IsTestSMSNumber(good)) << good;
  // A quote or a line break could end the command the number is put into and start another one, so
  // "7900\r\nAT+CMGD=1" has to fail as a whole.
  for (const char* bad :
       {"", "+", "+7900\"123", "7900\r\nAT+CMGD=1", "+7 900", "+7-900", "+123456789012345678901", "++7900", "7900+"})
    EXPECT_FALSE(IsTestSMSNumber(bad)) << bad;
}

TEST(ClientSettingsModel, SignalLineAndBar) {
  EXPECT_EQ(SignalQualityText(TGSMClient::NoSignal, "Сигнал отсутствует"), "Сигнал отсутствует");
  EXPECT_EQ(SignalQualityText(-71, "Хороший"), "Хороший (-71 дБм)");
  // No signal puts the bar at its lowest position, the same as a reading of -113. Readings above
  // -53 are held at -53, so -51 shows as a full bar.
  EXPECT_EQ(SignalBarPosition(TGSMClient::NoSignal), -113);
  EXPECT_EQ(SignalBarPosition(-113), -113);
  EXPECT_EQ(SignalBarPosition(-71), -71);
  EXPECT_EQ(SignalBarPosition(-51), -53);
  EXPECT_EQ(IndexOfItem(GSMSpeedItems(), "115200"), 7);
  // An unknown item gives -1, which must not be used as an index.
  EXPECT_EQ(IndexOfItem(GSMSpeedItems(), "14400"), -1);
}

}  // namespace
}  // namespace km
