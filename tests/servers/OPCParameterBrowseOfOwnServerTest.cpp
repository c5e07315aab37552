// The OPC parameter settings browse the program's own server as they browse any other: the tree
// of devices, channels and the parameters of the class's value types, each leaf with the item ID
// that a group accepts; the properties of a picked item.
#include "OPCDA2TestSupport.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "dialogs/OPCParameterSettingsModelUnit.h"
#include "model/ChannelUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace km {
namespace {

// "path=item ID" of every leaf, "path/" of every branch, depth first.
void Lines(const TTreeViewSelectionItems& aItems, const std::string& aPath, std::vector<std::string>& aLines) {
  for (const auto& item : aItems) {
    const std::string path = aPath + item->Text;
    if (item->Selectable)
      aLines.push_back(path + "=" + item->ItemID);
    else
      aLines.push_back(path + "/");
    Lines(item->Children, path + "/", aLines);
  }
}

class OPCParameterBrowseOfOwnServer : public test::OPCDA2TestBase {
 protected:
  void SetUp() override {
    RegisterDialogsClasses();
    OPCDA2TestBase::SetUp();
  }
};

TEST_F(OPCParameterBrowseOfOwnServer, TheTreeHoldsTheParametersOfTheClassesTypes) {
  auto browser = FServer.As<IOPCBrowseServerAddressSpace>();
  ASSERT_TRUE(browser);
  const std::string water = "Boiler [100]/(0) Water/";
  const std::string second = "Boiler [100]/(1) Канал 2/";
  const TParameter* secondT = FBoiler->Channels()[1]->Parameters()[0].get();
  const TParameter* secondN = FBoiler->Channels()[1]->Parameters()[1].get();
  const struct {
    std::vector<uint16_t> Types;
    std::vector<std::string> Lines;
  } cases[] = {
      {{VT_R8},
       {"Boiler [100]/", water, water + "(0) t =" + Id(*FT), second, second + "(0) t =" + Id(*secondT), "Pump [200]/",
        "Pump [200]/(0) Канал 1/", "Pump [200]/(0) Канал 1/(0) t =" + Id(*FPumpT)}},
      {{VT_I8},
       {"Boiler [100]/", water, water + "(1) n =" + Id(*FN), second, second + "(1) n =" + Id(*secondN), "Pump [200]/",
        "Pump [200]/(0) Канал 1/", "Pump [200]/(0) Канал 1/(1) n =" + Id(*FPumpT->Owner()->Parameters()[1])}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Types.front());
    // Wherever a client left the position, the browse starts at the root.
    ASSERT_EQ(browser->ChangeBrowsePosition(OPC_BROWSE_TO, Id(Water())), S_OK);
    const TOPCBrowseResult result = BrowseOPCAddressSpace(*browser, c.Types);
    EXPECT_TRUE(result.Hierarchical);
    EXPECT_FALSE(result.Flat);
    std::vector<std::string> lines;
    Lines(result.Tree, "", lines);
    EXPECT_EQ(lines, c.Lines);
  }
  // The picked item's properties, as the frame shows them.
  auto properties = FServer.As<IOPCItemProperties>();
  ASSERT_TRUE(properties);
  const auto shown = OPCItemPropertiesLines(*properties, Id(*FT));
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                         [](const std::string& aLine) {
                           return aLine.find("21.5") != std::string::npos && aLine.find("VT_R8") != std::string::npos;
                         }),
            shown.end());
}

}  // namespace
}  // namespace km
