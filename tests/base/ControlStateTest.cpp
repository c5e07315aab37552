// A control's state and the reason a disabled one gives: the first unmet condition is named, the
// shared reasons name the control to act on by its caption as the reader sees it, in the
// interface language.
#include "base/ControlStateUnit.h"

#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

KM_RESOURCESTRING(SNoPortReason, "Выберите порт");

TEST(ControlState, TheFirstUnmetConditionIsNamed) {
  EXPECT_EQ(ControlState(true, SNoPortReason), TControlState{});
  EXPECT_EQ(ControlState(false, SNoPortReason), (TControlState{false, "Выберите порт"}));
  EXPECT_EQ(ControlState(false, std::string("why")), (TControlState{false, "why"}));
  EXPECT_EQ(AllOf({}), TControlState{});
  EXPECT_EQ(AllOf({ControlState(true, "a"), ControlState(false, "b"), ControlState(false, "c")}),
            (TControlState{false, "b"}));
  EXPECT_EQ(AllOf(std::vector<TControlState>{ControlState(true, "a"), ControlState(false, "c")}),
            (TControlState{false, "c"}));
}

TEST(ControlState, SharedReasonsNameTheControlByItsCaption) {
  struct TCase {
    std::string Russian, English;
    std::string (*Reason)(const std::string&);
  };
  const TCase cases[] = {
      {"Отметьте \"Аутентификация\"", "Tick \"Аутентификация\"", TickReason},
      {"Снимите отметку \"Аутентификация\"", "Untick \"Аутентификация\"", UntickReason},
      {"Выберите \"Аутентификация\"", "Choose \"Аутентификация\"", ChooseReason},
      {"Заполните поле \"Аутентификация\"", "Fill in \"Аутентификация\"", FillInReason},
      {"Нажмите кнопку \"Аутентификация\"", "Press the \"Аутентификация\" button", PressReason},
      {"Отожмите кнопку \"Аутентификация\"", "Release the \"Аутентификация\" button", ReleaseReason},
  };
  for (const TCase& c : cases) {
    // A mnemonic mark and a caption's colon are not what the reader sees.
    EXPECT_EQ(c.Reason("&Аутентификация: "), c.Russian);
    TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::English);
    EXPECT_EQ(c.Reason("Аутентификация"), c.English);
    TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian);
  }
  EXPECT_EQ(SelectRowReason(), "Выделите строку в списке");
  EXPECT_EQ(SelectBlackElementReason(), "Выделите элемент, показанный чёрным");
}

}  // namespace
}  // namespace km
