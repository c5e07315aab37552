// What the status bar shows, from the system's state alone, without a widget.
#include "ShellTestSupport.h"

#include "shell/StatusBarUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// One row of the table below. The mark is picked through a pointer to member, so a single loop can
// check whichever mark a row names, and a row can also look at a mark that its state must leave
// hidden.
struct TMarkCase {
  const char* Name;
  // A row that gives {} here uses the default state, in which nothing is under way and no server
  // accepts connections.
  TStatusBarState State;
  // The mark looked at, and what it must show.
  TStatusMark TStatusBarContent::*Mark;
  bool Visible;
  // Compared for hidden marks too: the text must be filled in whether or not the mark is visible.
  const char* Hint;
  // Set in the server rows whose third number is above zero; the counter and flag rows expect
  // false even while their mark is visible.
  bool Busy;
  // The picture of the common image list.
  int Image = -1;
};

// Changes one counter of a default state, so a mark that appears can only come from that counter.
// Counted(&S::Email, 2) leaves Sound, SMS and the rest at their defaults.
TStatusBarState Counted(int TStatusBarState::*aCounter, int aValue) {
  TStatusBarState state;
  state.*aCounter = aValue;
  return state;
}

TStatusBarState Flag(bool TStatusBarState::*aFlag) {
  TStatusBarState state;
  state.*aFlag = true;
  return state;
}

// The braces in the rows fill the server's state in order. With {true, 8077, 1} the mark is
// visible, 8077 goes into the hint, and the 1 makes it busy and moves the picture from 16 to 17;
// with a last number of 0 it stays at 16 and is not busy.
TStatusBarState Server(TStatusServerState TStatusBarState::*aServer, TStatusServerState aValue) {
  TStatusBarState state;
  state.*aServer = aValue;
  return state;
}

TEST(StatusBar, MarksFollowTheState) {
  using C = TStatusBarContent;
  using S = TStatusBarState;
  // Rows that set one field and look at another mark, such as a Viber message against the e-mail
  // mark, catch a mark wired to the wrong field. The hints are Russian, so the interface must be
  // in Russian when this test runs.
  const TMarkCase cases[] = {
      {"nothing sent", {}, &C::Email, false, "Идёт отправка электронной почты...", false, 11},
      {"two e-mails under way", Counted(&S::Email, 2), &C::Email, true, "Идёт отправка электронной почты...", false,
       11},
      {"a sound", Counted(&S::Sound, 1), &C::Sound, true, "Идёт воспроизведение звукового сигнала...", false, 13},
      {"an SMS", Counted(&S::SMS, 1), &C::SMS, true, "Идёт отправка СМС-сообщения...", false, 12},
      {"a Telegram message", Counted(&S::Telegram, 1), &C::Telegram, true, "Идёт отправка Telegram-сообщения...", false,
       27},
      {"a Viber message", Counted(&S::Viber, 1), &C::Viber, true, "Идёт отправка Viber-сообщения...", false, 28},
      {"a Viber message is not an e-mail", Counted(&S::Viber, 1), &C::Email, false,
       "Идёт отправка электронной почты...", false, 11},
      {"an automatic backup", Counted(&S::Autobackup, 1), &C::Autobackup, true,
       "Выполняется автоматическое резервное копирование конфигурации и баз данных", false, 19},
      {"no automatic backup",
       {},
       &C::Autobackup,
       false,
       "Выполняется автоматическое резервное копирование конфигурации и баз данных",
       false,
       19},
      {"web server listening", Server(&S::WebServer, {true, 8077, 0}), &C::WebServer, true,
       "Веб-сервер принимает соединения на порту 8077", false, 16},
      {"web server working on a request", Server(&S::WebServer, {true, 8077, 1}), &C::WebServer, true,
       "Веб-сервер принимает соединения на порту 8077", true, 17},
      {"web server stopped", {}, &C::WebServer, false, "Веб-сервер принимает соединения на порту 0", false, 16},
      {"TCP server answering", Server(&S::TCPServer, {true, 15445, 2}), &C::TCPServer, true,
       "TCP-сервер принимает соединения на порту 15445", true, 40},
      {"TCP server listening idle", Server(&S::TCPServer, {true, 15445, 0}), &C::TCPServer, true,
       "TCP-сервер принимает соединения на порту 15445", false, 39},
      {"pushed JSON idle", Server(&S::PushedJSONServer, {true, 16445, 0}), &C::PushedJSONServer, true,
       "UDP-сервер принимает данные от приборов на порту 16445", false, 22},
      {"pushed JSON taking a datagram", Server(&S::PushedJSONServer, {true, 16445, 1}), &C::PushedJSONServer, true,
       "UDP-сервер принимает данные от приборов на порту 16445", true, 23},
      {"an OPC client holds a server object", Counted(&S::OPCServerObjects, 1), &C::OPCServer, true,
       "OPC-сервер активен", false, 32},
      {"no OPC client", {}, &C::OPCServer, false, "OPC-сервер активен", false, 32},
      {"unviewed warnings", Flag(&S::UnviewedWarnings), &C::JournalWarning, true,
       "В журнале событий присутствуют непросмотренные предупреждения", false, JournalWarningImageIndex},
      {"unviewed errors", Flag(&S::UnviewedErrors), &C::JournalError, true,
       "В журнале событий присутствуют непросмотренные критические ошибки", false, JournalErrorImageIndex},
      {"warnings are not errors", Flag(&S::UnviewedWarnings), &C::JournalError, false,
       "В журнале событий присутствуют непросмотренные критические ошибки", false, JournalErrorImageIndex},
  };
  for (const TMarkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The call is evaluated first, then c.Mark selects from its result. The mark is copied because
    // that result is a temporary gone at the end of the statement.
    const TStatusMark mark = StatusBarContent(c.State).*c.Mark;
    EXPECT_EQ(mark.Visible, c.Visible);
    EXPECT_EQ(mark.Hint, c.Hint);
    EXPECT_EQ(mark.Busy, c.Busy);
    EXPECT_EQ(mark.ImageIndex, c.Image);
  }
}

// The last event in one line with its severity mark; the unviewed lists and a journal that is not
// kept show their marks, the latter with its reason as the hint.
TEST(StatusBar, TheJournalPart) {
  // The same state is carried through the whole test, so each step adds to the fields set before
  // it.
  TStatusBarState state;
  EXPECT_EQ(StatusBarContent(state).LastEvent, "");
  // The line break inside the text must come out as a single space, and the Error severity as
  // "(!!!)" at the end.
  state.LastEvent = TJournalEntry(TJournalEntry::TSeverity::Error, "Нет связи\r\nс прибором");
  state.UnviewedErrors = true;
  TStatusBarContent content = StatusBarContent(state);
  EXPECT_EQ(content.LastEvent, "Нет связи с прибором (!!!)");
  EXPECT_TRUE(content.JournalError.Visible);
  EXPECT_FALSE(content.JournalWarning.Visible);
  EXPECT_FALSE(content.JournalNotKept.Visible);
  state.LastEvent = TJournalEntry(TJournalEntry::TSeverity::Warning, "Порог превышен");
  // In the state this is the reason as text; a non-empty one raises the JournalNotKept mark and
  // becomes its hint unchanged.
  state.JournalError = "/var/lib/kavexmerovia/databases: нет доступа";
  content = StatusBarContent(state);
  EXPECT_EQ(content.LastEvent, "Порог превышен (!)");
  EXPECT_TRUE(content.JournalNotKept.Visible);
  // Said in words: it is not an event an operator might overlook.
  EXPECT_EQ(content.JournalNotKept.ImageIndex, -1);
  EXPECT_EQ(content.JournalNotKept.Hint, "/var/lib/kavexmerovia/databases: нет доступа");
  EXPECT_EQ(content.JournalNotKeptText, "Журнал событий не ведётся!");
  // Info adds no mark after the text, unlike Warning and Error above.
  state.LastEvent = TJournalEntry(TJournalEntry::TSeverity::Info, "Программа запущена");
  EXPECT_EQ(StatusBarContent(state).LastEvent, "Программа запущена");

  // The language belongs to the whole process, so it is put back right after the content is built.
  // The English texts checked below were already fixed by that call and do not follow the switch
  // back.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  content = StatusBarContent(state);
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(content.JournalNotKeptText, "The event journal is not kept!");
  // No step sets UnviewedWarnings, so this hint is read from a mark that is not raised.
  EXPECT_EQ(content.JournalWarning.Hint, "The event journal contains new warning messages");
}

}  // namespace
}  // namespace km
