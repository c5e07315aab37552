// Any answers of an OPC server to the browse of the parameter frame: organisation, names, item
// identifiers, result codes and browse positions come from the bytes. The browse must end,
// keep every picked leaf's identifier, and never give items past its bounds.
#include "dialogs/DialogsRegistrationUnit.h"
#include "dialogs/OPCParameterSettingsModelUnit.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace km;

// Hands the bytes out one answer at a time; past the end every answer is empty.
class TByteSource {
 public:
  explicit TByteSource(std::span<const uint8_t> aData) : FData(aData) {}
  uint8_t Byte() { return FAt < FData.size() ? FData[FAt++] : 0; }
  bool Empty() const { return FAt >= FData.size(); }
  std::string Text() {
    const size_t length = Byte() % 12;
    std::string text;
    for (size_t i = 0; i < length && !Empty(); ++i) text += static_cast<char>(Byte());
    return text;
  }
  HRESULT Result() {
    switch (Byte() % 8) {
      case 0: return E_FAIL;
      case 1: return static_cast<HRESULT>(0x80070057u);
      case 2: return S_FALSE;
      default: return S_OK;
    }
  }

 private:
  std::span<const uint8_t> FData;
  size_t FAt = 0;
};

class TEnum final : public TObjectImpl<IEnumString> {
 public:
  TEnum(TByteSource& aSource) : FSource(aSource) {}
  HRESULT Next(uint32_t aCount, std::vector<std::string>& aElements, uint32_t* aFetched) override {
    const uint32_t n = FSource.Empty() ? 0 : std::min<uint32_t>(aCount, FSource.Byte() % 4);
    for (uint32_t i = 0; i < n; ++i) aElements.push_back(FSource.Text());
    if (aFetched) *aFetched = n;
    return FSource.Result();
  }
  HRESULT Skip(uint32_t) override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  HRESULT Clone(TComPtr<IEnumString>&) override { return E_NOTIMPL; }

 private:
  TByteSource& FSource;
};

class TBrowser final : public TObjectImpl<IOPCBrowseServerAddressSpace> {
 public:
  explicit TBrowser(TByteSource& aSource) : FSource(aSource) {}
  HRESULT QueryOrganization(uint32_t& aNameSpaceType) override {
    aNameSpaceType = FSource.Byte() % 4;
    return FSource.Result();
  }
  HRESULT ChangeBrowsePosition(uint32_t, const std::string&) override { return FSource.Result(); }
  HRESULT BrowseOPCItemIDs(uint32_t, const std::string&, uint16_t, uint32_t, TComPtr<IEnumString>& aEnum) override {
    if (FSource.Byte() % 5 != 0) aEnum = MakeObject<TEnum>(FSource);
    return FSource.Result();
  }
  HRESULT GetItemID(const std::string& aItemDataID, std::string& aItemID) override {
    aItemID = aItemDataID + FSource.Text();
    return FSource.Result();
  }
  HRESULT BrowseAccessPaths(const std::string&, TComPtr<IEnumString>&) override { return E_NOTIMPL; }

 private:
  TByteSource& FSource;
};

size_t Count(const TTreeViewSelectionItems& aItems) {
  size_t count = 0;
  for (const auto& item : aItems) {
    if (item->Selectable && !item->Children.empty()) std::abort();
    count += 1 + Count(item->Children);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterDialogsClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TByteSource source({data, size});
  auto browser = MakeObject<TBrowser>(source);
  try {
    const TOPCBrowseResult found = BrowseOPCAddressSpace(*browser, {VT_R4, VT_R8});
    if (found.Flat && found.Hierarchical) std::abort();
    if (Count(found.Tree) > 100000 + 1 || found.ItemIDs.size() > 100000) std::abort();
  } catch (const EOleSysError&) {
    // A failed call ends the browse with the server's code, shown to the operator.
  }
  return 0;
}
