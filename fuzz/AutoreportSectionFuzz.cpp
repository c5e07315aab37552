// Any bytes as a window's settings file: every section loads as the "Autoreport0" of each window
// kind without crashing, and what is saved loads back to the same text.
#include "base/IniFilesClassHelperUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

class TWindow : public km::IAttachableFrame {
 public:
  km::TGUID GetGUID() const override { return {}; }
  std::string Caption() const override { return "Fuzz"; }
  km::TAttachableFrameKind FrameKind() const override { return km::TAttachableFrameKind::Other; }
};

template <class TKind>
void AutoreportRoundTrip(const km::TMemIniFile& aIni, const std::string& aSection) {
  TWindow window;
  TKind loaded(&window);
  loaded.LoadAutoreport(aIni, aSection);
  km::TMemIniFile saved;
  loaded.SaveAutoreport(saved, "Autoreport0");
  TKind again(&window);
  again.LoadAutoreport(saved, "Autoreport0");
  km::TMemIniFile resaved;
  again.SaveAutoreport(resaved, "Autoreport0");
  if (resaved.GetStrings() != saved.GetStrings()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::TMemIniFile ini;
  ini.SetStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : ini.ReadSections()) {
    AutoreportRoundTrip<km::TAutoreportChart>(ini, section);
    AutoreportRoundTrip<km::TAutoreportGrid>(ini, section);
    AutoreportRoundTrip<km::TAutoreportSummary>(ini, section);
    AutoreportRoundTrip<km::TAutoreportJournal>(ini, section);
  }
  return 0;
}
