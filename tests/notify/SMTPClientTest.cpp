// The e-mail client against a real SMTP server (aiosmtpd) on 127.0.0.1: plain, STARTTLS and TLS
// from the first byte under a certificate authority of the test; the message as another mail
// parser reads it; the settings file.
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "notify/SMTPClientUnit.h"
#include "platform/ConfigurationFolder.h"

#include "SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::TSMTPServerProcess;
using TIdUseTLS = TSMTPClient::TIdUseTLS;

// Standard Base64 with padding, for comparison with the attachment data the server reports. Three
// bytes become four digits; the single byte "a" (97) gives 24 and 16, which is "YQ==". Empty input
// gives an empty string.
std::string Base64Of(const std::string& aBytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap round for inputs
  // shorter than two bytes.
  for (; i + 2 < aBytes.size(); i += 3) {
    // The cast to uint8_t comes before the shift. Where char is signed, a byte from 0x80 up would
    // otherwise turn negative and spoil the bits of its neighbours.
    uint32_t v = (uint8_t(aBytes[i]) << 16) | (uint8_t(aBytes[i + 1]) << 8) | uint8_t(aBytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  // What is left after the groups of three: one byte fills two digits and two "=", two bytes fill
  // three digits and one "=". With nothing left neither branch runs.
  if (i + 1 == aBytes.size()) {
    uint32_t v = uint8_t(aBytes[i]) << 16;
    out += std::string{digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == aBytes.size()) {
    uint32_t v = (uint8_t(aBytes[i]) << 16) | (uint8_t(aBytes[i + 1]) << 8);
    out += std::string{digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out;
}

std::string WithoutCR(std::string aText) {
  // Lets a body be compared line by line, whether its lines arrive with CRLF or with LF alone.
  std::erase(aText, '\r');
  return aText;
}

// The certificates are made once for the whole suite, while each test starts server processes of
// its own and takes a client from ClientOf(), which it then alters for its case. What the server
// received is read back from the server, not from the client.
class SMTPClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Certificates = new test::TTempFolder();
    test::MakeTestCertificates(Certificates->Path());
  }
  static void TearDownTestSuite() {
    delete Certificates;
    Certificates = nullptr;
  }
  static std::string CA() { return Certificates->File("ca.pem"); }

  // A client of the server on 127.0.0.1 trusting the test's authority.
  static std::unique_ptr<TSMTPClient> ClientOf(const TSMTPServerProcess& aServer, TIdUseTLS aIdUseTLS) {
    auto client = std::make_unique<TSMTPClient>();
    client->Server = "127.0.0.1";
    client->Port = aServer.Port();
    client->IdUseTLS = aIdUseTLS;
    client->Email = "kavex@example.com";
    // The server's certificate comes from the test's own authority, which the system does not
    // know. Without this file a TLS connection is refused, and two rows of the TLS table rely on
    // that.
    client->CertificateAuthorityFile = CA();
    return client;
  }

  static inline test::TTempFolder* Certificates = nullptr;
};

TEST_F(SMTPClient, AMailWithTwoAttachmentsArrivesAsMultipartWithItsUTF8Subject) {
  TSMTPServerProcess server("plain", Certificates->Path());
  auto client = ClientOf(server, TIdUseTLS::utNoTLSSupport);
  std::string binary;
  // Runs through all 256 byte values, NUL, CR and LF among them. 1000 is 3 * 333 + 1, so the
  // encoded form also ends in padding.
  for (int i = 0; i < 1000; ++i) binary += static_cast<char>(i % 256);
  // Long, beyond ASCII and with a four-byte character, so the header has to be split into several
  // encoded words that the server's parser puts together again.
  const std::string subject =
      "Оповещение: котёл №2 — превышение температуры 🔥 на линии подачи горячей воды, объект «Север»";
  // A line with a single dot ends the message in SMTP unless it is escaped on the way. The body
  // check below shows it arriving as one dot with the line after it intact.
  client->SendEmail({"first@example.com", "second@example.com"}, subject, {"Котельная {00012345}", ".", "---", ""},
                    {{"a;b\r\n1;2\r\n", "report.csv"}, {binary, "график \"май\".png"}});
  client->SendEmail({"first@example.com"}, "Plain ASCII", {"one line"});
  // The server is a process of its own, so its record of the mails is waited for. The count is
  // asserted before the mails are indexed.
  auto mails = server.WaitMails(2);
  ASSERT_EQ(mails.size(), 2u);

  const auto& mail = mails[0];
  EXPECT_EQ(mail["subject"], subject);
  EXPECT_EQ(mail["content_type"], "multipart/mixed");
  EXPECT_EQ(mail["mail_from"], "kavex@example.com");
  EXPECT_EQ(mail["rcpt_tos"], (nlohmann::json{"first@example.com", "second@example.com"}));
  EXPECT_EQ(WithoutCR(mail["body"]), "Котельная {00012345}\n.\n---\n");
  ASSERT_EQ(mail["attachments"].size(), 2u);
  EXPECT_EQ(mail["attachments"][0]["filename"], "report.csv");
  EXPECT_EQ(mail["attachments"][0]["content_type"], "text/csv");
  // Attachments are compared byte for byte with their CRLFs, unlike the body, where CR is dropped.
  EXPECT_EQ(mail["attachments"][0]["data"], Base64Of("a;b\r\n1;2\r\n"));
  EXPECT_EQ(mail["attachments"][1]["filename"], "график \"май\".png");
  EXPECT_EQ(mail["attachments"][1]["data"], Base64Of(binary));
  EXPECT_TRUE(mail["defects"].empty()) << mail["defects"];
  EXPECT_FALSE(mail["tls"].get<bool>());

  // Without attachments the mail is a single text part, and it is marked as utf-8 even though its
  // content is pure ASCII.
  EXPECT_EQ(mails[1]["content_type"], "text/plain");
  EXPECT_EQ(mails[1]["charset"], "utf-8");
  EXPECT_EQ(mails[1]["subject"], "Plain ASCII");
  EXPECT_TRUE(mails[1]["attachments"].empty());
}

TEST_F(SMTPClient, TLSModesMeanWhatTheySay) {
  struct {
    const char* name;
    const char* serverMode;
    // The row with 7 is a mode the client does not know. It has to refuse the send; falling back
    // to plain would send a mail that was meant to be protected.
    TIdUseTLS mode;
    const char* host;
    bool trustTheAuthority;
    bool delivered;
    // Read in delivered rows alone; a row without delivery has no mail to ask.
    bool tls;
  } cases[] = {
      {"plain", "plain", TIdUseTLS::utNoTLSSupport, "127.0.0.1", true, true, false},
      {"STARTTLS when offered, offered", "starttls", TIdUseTLS::utUseExplicitTLS, "127.0.0.1", true, true, true},
      {"STARTTLS when offered, not offered", "plain", TIdUseTLS::utUseExplicitTLS, "127.0.0.1", true, true, false},
      {"STARTTLS required, offered", "starttls", TIdUseTLS::utUseRequireTLS, "127.0.0.1", true, true, true},
      {"STARTTLS required, not offered", "plain", TIdUseTLS::utUseRequireTLS, "127.0.0.1", true, false, false},
      {"implicit TLS", "implicit", TIdUseTLS::utUseImplicitTLS, "127.0.0.1", true, true, true},
      {"an unknown setting never sends in plain", "plain", static_cast<TIdUseTLS>(7), "127.0.0.1", true, false, false},
      {"the peer is verified", "starttls", TIdUseTLS::utUseRequireTLS, "127.0.0.1", false, false, false},
      {"the peer is verified with STARTTLS when offered", "starttls", TIdUseTLS::utUseExplicitTLS, "127.0.0.1", false,
       false, false},
      {"the host name is verified", "implicit", TIdUseTLS::utUseImplicitTLS, "localhost", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row, so a mail from an earlier row cannot be counted in a later one.
    TSMTPServerProcess server(c.serverMode, Certificates->Path());
    auto client = ClientOf(server, c.mode);
    // The localhost row keeps the trusted authority and the implicit TLS of the delivered row and
    // differs in the host name alone, so the refusal comes down to that name.
    client->Server = c.host;
    if (!c.trustTheAuthority) client->CertificateAuthorityFile.clear();  // the system's authorities
    if (c.delivered) {
      EXPECT_NO_THROW(client->SendEmail({"to@example.com"}, c.name, {"body"}));
      auto mails = server.WaitMails(1);
      ASSERT_EQ(mails.size(), 1u);
      EXPECT_EQ(mails[0]["tls"].get<bool>(), c.tls);
    } else {
      EXPECT_THROW(client->SendEmail({"to@example.com"}, c.name, {"body"}), ESMTPError);
      // The exception alone would not tell whether the mail had already been accepted, so the
      // server is asked as well.
      EXPECT_TRUE(server.Mails().empty());
    }
  }
}

TEST_F(SMTPClient, LoginWorksAndARefusedPasswordNeverShowsInTheError) {
  const std::string password = "S3cr3t-Пароль";
  TSMTPServerProcess server("starttls", Certificates->Path(), "operator", password);
  auto client = ClientOf(server, TIdUseTLS::utUseRequireTLS);
  client->Authentication = true;
  client->Username = "operator";
  client->Password = password;
  // The right password goes first. Since the account and the connection work, the refusal below is
  // down to the changed password.
  client->SendEmail({"to@example.com"}, "with login", {"body"});
  auto mails = server.WaitMails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_TRUE(mails[0]["authenticated"].get<bool>());

  // The wrong password contains the right one, so a single search of the error text finds either
  // of them.
  client->Password = "wrong-" + password;
  try {
    client->SendEmail({"to@example.com"}, "with a wrong password", {"body"});
    ADD_FAILURE() << "sent with a wrong password";
  } catch (const ESMTPError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("Login denied"), std::string::npos) << message;
    EXPECT_EQ(message.find(password), std::string::npos) << message;
  }
  // Still just the mail of the first login.
  EXPECT_EQ(server.Mails().size(), 1u);
}

// A man in the middle takes STARTTLS out of the server's EHLO reply: in the mode "STARTTLS when
// offered" a send without a login may still go in plain, a login never does.
TEST_F(SMTPClient, ALoginNeverGoesInPlainWhenSTARTTLSOfferIsStripped) {
  struct {
    const char* name;
    const char* serverMode;
    TIdUseTLS mode;
    bool login;
    bool delivered;
    bool tls;
  } cases[] = {
      {"stripped offer, login", "stripped", TIdUseTLS::utUseExplicitTLS, true, false, false},
      {"stripped offer, no login", "stripped", TIdUseTLS::utUseExplicitTLS, false, true, false},
      {"offer kept, login", "starttls", TIdUseTLS::utUseExplicitTLS, true, true, true},
      {"plain mode, login", "stripped", TIdUseTLS::utNoTLSSupport, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSMTPServerProcess server(c.serverMode, Certificates->Path(), "operator", "S3cr3t");
    auto client = ClientOf(server, c.mode);
    // Name and password are set in each row; Authentication alone decides whether they are used.
    client->Authentication = c.login;
    client->Username = "operator";
    client->Password = "S3cr3t";
    if (c.delivered) {
      EXPECT_NO_THROW(client->SendEmail({"to@example.com"}, c.name, {"body"}));
      auto mails = server.WaitMails(1);
      ASSERT_EQ(mails.size(), 1u);
      EXPECT_EQ(mails[0]["tls"].get<bool>(), c.tls);
      EXPECT_EQ(mails[0]["authenticated"].get<bool>(), c.login);
    } else {
      try {
        client->SendEmail({"to@example.com"}, c.name, {"body"});
        ADD_FAILURE() << "sent although the login would have gone in plain";
      } catch (const ESMTPError& e) {
        const std::string message = e.what();
        // The error names the mode in force and also utNoTLSSupport, the one mode of this table in
        // which a login does go out in plain, as the last row shows.
        EXPECT_NE(message.find("utUseExplicitTLS"), std::string::npos) << message;
        EXPECT_NE(message.find("utNoTLSSupport"), std::string::npos) << message;
      }
      EXPECT_TRUE(server.Mails().empty());
    }
    // Logins are checked apart from mails, because a login could reach the server before a send
    // fails. A refused row must leave none, and a delivered login must have used TLS exactly as
    // the row says.
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), c.login && c.delivered ? 1u : 0u);
    for (const auto& login : logins) EXPECT_EQ(login["tls"].get<bool>(), c.tls);
  }
}

TEST_F(SMTPClient, NoSubjectNameOrAddressCanAddAHeaderOrACommand) {
  TSMTPServerProcess server("plain", Certificates->Path());
  auto client = ClientOf(server, TIdUseTLS::utNoTLSSupport);
  // Line breaks in the subject, the body and an attachment's name, each followed by text that
  // would act as a header or a command if it began a line of its own.
  client->SendEmail({"to@example.com"}, "Alarm\r\nBcc: evil@example.com\r\nX-Injected: 1",
                    {"body\r\n.\r\nMAIL FROM:<evil@example.com>"}, {{"x", "a.txt\"\r\nContent-Type: text/html"}});
  auto mails = server.WaitMails(1);
  ASSERT_EQ(mails.size(), 1u);
  for (const auto& header : mails[0]["headers"]) {
    EXPECT_NE(header, "Bcc");
    EXPECT_NE(header, "X-Injected");
  }
  // CR and LF become one space each, hence the double spaces: the text stays readable but remains
  // within the one header.
  EXPECT_EQ(mails[0]["subject"], "Alarm  Bcc: evil@example.com  X-Injected: 1");
  EXPECT_EQ(mails[0]["rcpt_tos"], (nlohmann::json{"to@example.com"}));
  EXPECT_EQ(mails[0]["attachments"].size(), 1u);
  // The body keeps its line breaks, and both the lone dot and the line after it arrive as plain
  // text.
  EXPECT_EQ(WithoutCR(mails[0]["body"]), "body\n.\nMAIL FROM:<evil@example.com>");

  // Addresses are refused instead of being altered: one with a line break, one in angle brackets,
  // two in one string and an empty one. A changed address could send the mail to someone else.
  for (const std::string& address :
       {std::string("to@example.com\r\nRCPT TO:<evil@example.com>"), std::string("<to@example.com>"),
        std::string("a@b.c, evil@example.com"), std::string("")}) {
    EXPECT_THROW(client->SendEmail({address}, "x", {"y"}), ESMTPError) << address;
  }
  // The sender's address falls under the same rule as those of the recipients.
  client->Email = "kavex@example.com\r\nBcc: evil@example.com";
  EXPECT_THROW(client->SendEmail({"to@example.com"}, "x", {"y"}), ESMTPError);
  EXPECT_EQ(server.Mails().size(), 1u);
}

TEST_F(SMTPClient, EncodedWordsStayShortAndSplitNoCharacter) {
  std::string subject;
  // 40 pairs of 2 + 4 bytes make 240 bytes, far too many for one encoded word. A word of 75
  // characters has 12 of framing, which leaves room for 60 digits or 45 bytes. Seven pairs and one
  // more "Ж" fill 44, so a cut at 45 would fall inside an emoji and the word has to end before it.
  for (int i = 0; i < 40; ++i) subject += "Ж🔥";
  std::string encoded = TSMTPClient::EncodeHeaderValue(subject);
  std::istringstream lines(encoded);
  std::string decoded;
  for (std::string line; std::getline(lines, line);) {
    // Takes off the folding: words are separated by CRLF and a space, which do not count towards
    // the 75 characters.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.front() == ' ') line.erase(0, 1);
    EXPECT_LE(line.size(), 75u);
    ASSERT_TRUE(line.starts_with("=?UTF-8?B?") && line.ends_with("?="));
    // The prefix takes 10 characters and the closing "?=" 2, hence size - 12. Base64 digits
    // include no single quote, so the quoting for the shell holds.
    auto result = RunProcess({"sh", "-c", "printf %s '" + line.substr(10, line.size() - 12) + "' | base64 -d"});
    decoded += result.Output;
  }
  EXPECT_EQ(decoded, subject);
  // Pure ASCII passes through unencoded.
  EXPECT_EQ(TSMTPClient::EncodeHeaderValue("plain"), "plain");
}

TEST_F(SMTPClient, TheBusySignalEndsAlsoWhenTheSendFails) {
  TSMTPClient client;
  client.Server = "127.0.0.1";
  client.Port = 1;  // nothing listens there
  std::vector<bool> calls;
  client.SetNotificationInProcessCallback([&](bool aInProcess) { calls.push_back(aInProcess); });
  EXPECT_THROW(client.SendEmail({"to@example.com"}, "x", {"y"}), ESMTPError);
  // Exactly one true and one false, although an exception leaves SendEmail(). If the false were
  // missing, whoever shows the signal would show it for good.
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(SMTPClient, AStopRequestEndsASendThatWaitsForAServer) {
  // A server that accepts the connection (in its backlog) and never greets.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the system choose a free one at bind(); getsockname() reads it
  // back for the client.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  TSMTPClient client;
  client.Server = "127.0.0.1";
  client.Port = ntohs(address.sin_port);
  std::stop_source stop;
  // SendEmail() blocks this thread, so the stop has to come from another. The 200 ms give the send
  // time to connect and begin waiting for the greeting.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  try {
    client.SendEmail({"to@example.com"}, "x", {"y"}, {}, stop.get_token());
    ADD_FAILURE() << "a server that never answers accepted the mail";
  } catch (const ESMTPError& e) {
    // The text tells an interrupted send from one that failed or timed out for another reason.
    EXPECT_NE(std::string(e.what()).find("прервана"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A joinable std::thread must not be destroyed, and this one uses stop by reference. The checks
  // above do not end the test when they fail, so the join is still reached.
  stopper.join();
  close(listener);
}

// Each test has its own configuration through Scope, so it can write, damage or remove the
// settings file. The helpers look at the file itself, past the client, to show what is stored and
// who may read it.
class SMTPClientSettings : public ::testing::Test {
 protected:
  std::string FileText() const {
    std::ifstream file(TSMTPClient::SMTPClientConfigFile());
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  std::string Mode() const {
    auto result = RunProcess({"stat", "-c", "%a", TSMTPClient::SMTPClientConfigFile()});
    return Trim(result.Output);
  }
  test::TConfigurationScope Scope;
};

TEST_F(SMTPClientSettings, SavedOwnerOnlyWithThePasswordProtected) {
  TSMTPClient client;
  client.Server = "smtp.example.com";
  client.Port = 587;
  client.IdUseTLS = TIdUseTLS::utUseExplicitTLS;
  client.Email = "kavex@example.com";
  client.Authentication = true;
  client.Username = "operator";
  client.Password = "S3cr3t-Пароль";
  for (int i = 0; i < 2; ++i) {
    client.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
    client.EmailRecipientsLists.back()->SetName("list " + std::to_string(i));
    client.EmailRecipientsLists.back()->Emails() = {"a@example.com", "b@example.com"};
  }
  client.SaveSMTPClient();
  EXPECT_EQ(Mode(), "600");
  std::string text = FileText();
  // Looks for the first part of the password alone, so a partly readable one would be found too.
  EXPECT_EQ(text.find("S3cr3t"), std::string::npos);
  // The prefix marks a protected value; a value without it is taken as a plain password, as the
  // next test shows.
  EXPECT_NE(text.find("Password=enc:v1:"), std::string::npos);

  TSMTPClient loaded;
  loaded.LoadSMTPClient();
  EXPECT_EQ(loaded.Server, "smtp.example.com");
  EXPECT_EQ(loaded.Port, 587);
  EXPECT_EQ(loaded.IdUseTLS, TIdUseTLS::utUseExplicitTLS);
  EXPECT_EQ(loaded.Email, "kavex@example.com");
  EXPECT_TRUE(loaded.Authentication);
  EXPECT_EQ(loaded.Username, "operator");
  EXPECT_EQ(loaded.Password, "S3cr3t-Пароль");
  ASSERT_EQ(loaded.EmailRecipientsLists.size(), 2u);
  EXPECT_EQ(loaded.EmailRecipientsLists[1]->GUID(), client.EmailRecipientsLists[1]->GUID());
  // The search returns a pointer to the list that the client still owns, or null for an unknown
  // GUID.
  EXPECT_EQ(loaded.FindEmailRecipients(client.EmailRecipientsLists[1]->GUID()), loaded.EmailRecipientsLists[1].get());
  EXPECT_EQ(loaded.FindEmailRecipients(TGUID::NewGUID()), nullptr);
}

TEST_F(SMTPClientSettings, APlainPasswordIsTakenAndSavedProtectedAtOnce) {
  {
    std::ofstream file(TSMTPClient::SMTPClientConfigFile());
    // List 1 is missing, so reading the lists ends after list 0 and "third" is not loaded.
    file << "[SMTPClient]\nServer=mail\nPort=70000\nAuthentication=1\nPassword=plain-secret\n"
            "[EmailRecipientsList0]\nName=first\nEmail0=a@example.com\n[EmailRecipientsList2]\nName=third\n";
  }
  // Readable by others at first, so the 600 found below must come from the client rewriting the
  // file.
  chmod(TSMTPClient::SMTPClientConfigFile().c_str(), 0644);
  TSMTPClient client;
  client.IdUseTLS = TIdUseTLS::utUseImplicitTLS;
  client.LoadSMTPClient();
  EXPECT_EQ(client.Password, "plain-secret");
  // 70000 does not fit into 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(client.Port, 4464);
  EXPECT_EQ(client.IdUseTLS, TIdUseTLS::utUseImplicitTLS);  // absent: kept
  ASSERT_EQ(client.EmailRecipientsLists.size(), 1u);
  EXPECT_EQ(client.EmailRecipientsLists[0]->Emails(), (std::vector<std::string>{"a@example.com"}));
  // Nothing here calls SaveSMTPClient(): loading a plain password rewrites the file by itself. The
  // second client then reads the protected form back to the same password.
  EXPECT_EQ(FileText().find("plain-secret"), std::string::npos);
  EXPECT_EQ(Mode(), "600");
  TSMTPClient again;
  again.LoadSMTPClient();
  EXPECT_EQ(again.Password, "plain-secret");
}

TEST_F(SMTPClientSettings, OddValuesAndADamagedPassword) {
  {
    std::ofstream file(TSMTPClient::SMTPClientConfigFile());
    file << "[SMTPClient]\nIdUseTLS=3\nAuthentication=1\nPassword=enc:v1:AAAA\n";
  }
  TSMTPClient client;
  client.LoadSMTPClient();
  EXPECT_EQ(client.IdUseTLS, TIdUseTLS::utUseExplicitTLS);
  // The value has the prefix but cannot be turned back into a password, so the password is left
  // empty; the stored text is not taken for a plain one.
  EXPECT_TRUE(client.Password.empty());
  // A send that needs the password says why it has none, not what the file held.
  try {
    client.SendEmail({"to@example.com"}, "x", {"y"});
    ADD_FAILURE();
  } catch (const ESMTPError& e) {
    EXPECT_EQ(std::string(e.what()).find("AAAA"), std::string::npos);
  }
  TMemIniFile ini;
  ini.SetStrings("[SMTPClient]\nIdUseTLS=text\n");
  client.LoadSMTPClient(ini);
  // A word where a number is due reads as 255 and does not leave the earlier mode in place. The
  // TLS table shows with 7 that an unknown mode sends nothing.
  EXPECT_EQ(static_cast<int>(client.IdUseTLS), 255);

  TSMTPClient missing;
  std::remove(TSMTPClient::SMTPClientConfigFile().c_str());
  // A missing file is no error: the client keeps the values it was built with.
  missing.LoadSMTPClient();
  EXPECT_TRUE(missing.Server.empty());
  EXPECT_EQ(missing.Port, 0);
}

}  // namespace
}  // namespace km
