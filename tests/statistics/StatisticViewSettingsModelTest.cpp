/*
 * Checks the editing model behind a statistic view's formula: how variables get names, in what
 * order they are listed, and which formulas are accepted. Each test starts with a fresh model that
 * has been given twelve available parameters, then binds some of their GUIDs to variables. A
 * binding to a GUID outside that list is kept, but its row has no real path and a formula using it
 * is rejected.
 */
#include "statistics/StatisticViewSettingsModelUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km {
namespace {

std::vector<std::string> Names(const TStatisticViewSettingsModel& aModel) {
  std::vector<std::string> names;
  for (const auto& row : aModel.VariableRows()) names.push_back(row.Name);
  return names;
}

class StatisticViewEditor : public ::testing::Test {
 protected:
  StatisticViewEditor() {
    // The ordering test binds eleven of these, enough to reach the two-digit name X10.
    for (int i = 0; i < 12; ++i)
      Parameters.push_back({TGUID::NewGUID(), "Котельная/Вход/T" + std::to_string(i) + ", °C"});
    Model.SetAvailableParameters(Parameters);
  }
  std::vector<TAvailableParameter> Parameters;
  TStatisticViewSettingsModel Model;
};

TEST_F(StatisticViewEditor, NamesVariablesAfterTheCountSkippingNamesInUse) {
  EXPECT_EQ(Model.AddVariable(Parameters[0].GUID), "X0");
  EXPECT_EQ(Model.AddVariable(Parameters[0].GUID), std::nullopt);  // a parameter is bound once
  EXPECT_EQ(Model.AddVariable(Parameters[1].GUID), "X1");
  EXPECT_EQ(Model.AddVariable(Parameters[2].GUID), "X2");
  Model.DeleteVariable("X1");
  EXPECT_EQ(Model.AddVariable(Parameters[3].GUID), "X3");  // two left, and X2 is taken
  // Deleting X1 released its parameter, so it can be bound again. Three variables are left, X3 is
  // taken, and the next free number is 4.
  EXPECT_EQ(Model.AddVariable(Parameters[1].GUID), "X4");
  EXPECT_EQ(Names(Model), (std::vector<std::string>{"X0", "X2", "X3", "X4"}));
}

TEST_F(StatisticViewEditor, ListsVariablesByNameAsTextWithTheirParameters) {
  for (int i = 0; i < 11; ++i) Model.AddVariable(Parameters[static_cast<size_t>(i)].GUID);
  EXPECT_EQ(Names(Model),
            (std::vector<std::string>{"X0", "X1", "X10", "X2", "X3", "X4", "X5", "X6", "X7", "X8", "X9"}));
  // Row 2 holds X10, since text order puts it between X1 and X2; its path shows the row still
  // carries its own parameter, T10.
  EXPECT_EQ(Model.VariableRows()[2].Path, "Котельная/Вход/T10, °C");
  Model.DeleteVariable("X10");
  EXPECT_EQ(Model.VariableRows()[2].Name, "X2");
  EXPECT_EQ(Model.Variables().size(), 10u);

  // A view's variable whose parameter the window no longer shows keeps its row.
  Model.AddVariables({{"x11", TGUID::NewGUID()}});
  EXPECT_EQ(Model.VariableRows()[2].Name, "x11");  // letter case is ignored in the order
  EXPECT_EQ(Model.VariableRows()[2].Path, "<параметр не найден!>");
}

TEST_F(StatisticViewEditor, AcceptsFormulasThatCalculateWithTheVariablesBound) {
  Model.AddVariables({{"X0", Parameters[0].GUID}, {"X1", Parameters[1].GUID}, {"X2", Parameters[2].GUID}});
  Model.AddVariables({{"X5", TGUID::NewGUID()}});  // its parameter is not shown
  struct TCase {
    const char* Formula;
    bool Valid;
  } cases[] = {
      {"X1+X2", true},      {"X1+X3", false}, {"RHUMTODP(X1, X2)", true}, {"LASTVALIDVALUE+1", true}, {"X1+X10", false},
      {"X0/(X1-X2)", true}, {"X5*2", false},  {"SWVP(X0", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(Model.FormulaValid(c.Formula), c.Valid) << c.Formula;
}

}  // namespace
}  // namespace km
