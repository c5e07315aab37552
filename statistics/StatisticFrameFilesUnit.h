#pragma once
// What the settings files of the statistics windows share: the per-user file of a per-object
// window and the calculated-view sections.
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/StatisticViewUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TUser;
class TVisualObject;

// aFolder\<user GUID>\ (made when missing) + <root object GUID> + ".ini"; empty without a user
// or a root object with a GUID.
std::string NonPersistentFrameConfigFile(const std::string& aFolder, const TUser* aUser,
                                         const TVisualObject* aRootObject);

// The sections "StatisticView%d" from 0 until one is missing: a section naming a registered
// class of the family TView makes a view, loaded from it and appended to aViews; any other
// section is skipped. Returns the views made, in order.
template <class TView>
std::vector<TView*> LoadStatisticViewSections(const TMemIniFile& aIni, std::vector<std::unique_ptr<TView>>& aViews) {
  std::vector<TView*> loaded;
  for (int i = 0;; ++i) {
    const std::string section = Format("StatisticView%d", i);
    if (!aIni.SectionExists(section)) break;
    const TGUID identifier = TryStringToGUID(aIni.ReadString(section, "Identifier", "")).value_or(TGUID::Empty());
    const TStatisticViewClass* viewClass = FindStatisticViewClass(identifier);
    if (!viewClass) continue;
    std::unique_ptr<TStatisticView> view = viewClass->Create();
    auto* typed = dynamic_cast<TView*>(view.get());
    if (!typed) continue;
    view.release();
    aViews.emplace_back(typed);
    loaded.push_back(typed);
    typed->LoadStatisticView(aIni, section);
  }
  return loaded;
}

}  // namespace km
