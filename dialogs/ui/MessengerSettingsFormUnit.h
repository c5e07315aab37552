#pragma once
// The Telegram and Viber clients' settings dialogs, twins that differ in their client, token
// caption and texts: the token (shown only on request) and the lists of chats. The test sends a
// test message to every chat of every list shown (lists not yet confirmed included), one after
// another behind a progress bar, and stops at the first failure.
#include "dialogs/ui/ClientSettingsFormUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"

class QPushButton;

namespace km {

class TMessengerSettingsForm : public TClientSettingsForm {
 public:
  void GetSettings(const TMessengerClient& aClient);
  void SetSettings(TMessengerClient& aClient);
  TMessengerSettings Settings() const;
  // Asks, then sends the test message to every chat shown with the dialog's token.
  void TestButtonClick();

  QLabel* TokenLabel;
  QLineEdit* TokenEdit;
  QToolButton* TokenEditButton;
  QPushButton* TestButton;

 protected:
  TMessengerSettingsForm(std::unique_ptr<TRecipients> aPrototype, QWidget* aParent);
  void RetranslateUi() override;
  void UpdateState() override;
  // A client of the dialog's kind, for the test.
  virtual std::unique_ptr<TMessengerClient> NewClient() const = 0;
  virtual const TResourceString& Caption() const = 0;
  virtual const TResourceString& TokenCaption() const = 0;

 private:
  TMessengerSettings FLoaded;
};

class TTelegramSettingsForm : public TMessengerSettingsForm {
 public:
  explicit TTelegramSettingsForm(QWidget* aParent = nullptr);

 protected:
  std::unique_ptr<TMessengerClient> NewClient() const override { return std::make_unique<TTelegramClient>(); }
  const TResourceString& Caption() const override;
  const TResourceString& TokenCaption() const override;
};

class TViberSettingsForm : public TMessengerSettingsForm {
 public:
  explicit TViberSettingsForm(QWidget* aParent = nullptr);

 protected:
  std::unique_ptr<TMessengerClient> NewClient() const override { return std::make_unique<TViberClient>(); }
  const TResourceString& Caption() const override;
  const TResourceString& TokenCaption() const override;
};

// The dialogs on the clients; true on OK after the client was changed. The caller saves and
// journals.
bool ShowTelegramSettingsForm(TTelegramClient& aClient);
bool ShowViberSettingsForm(TViberClient& aClient);

}  // namespace km
