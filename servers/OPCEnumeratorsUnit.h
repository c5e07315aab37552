#pragma once
// The enumerators the OPC server hands its clients: of strings, of interfaces and of a group's
// item attributes. Each holds a private copy of its list, so later changes of the model or of a
// group do not show in an enumerator already handed out.
#include "comm/OPCInterfacesUnit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

// Position and copy shared by the three: Skip past the end stops at the end (S_FALSE).
template <class TElement>
class TEnumList {
 public:
  TEnumList() = default;
  explicit TEnumList(std::vector<TElement> aList) : FList(std::move(aList)) {}

  void Add(TElement aElement) { FList.push_back(std::move(aElement)); }
  void Delete(size_t aIndex) {
    if (aIndex < FList.size()) FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(aIndex));
  }
  size_t Count() const { return FList.size(); }
  const std::vector<TElement>& Items() const { return FList; }

 protected:
  // Up to aCount elements from the position on, the position moved past them.
  std::vector<TElement> Take(uint32_t aCount) {
    const size_t available = FList.size() - std::min(FNextIndex, FList.size());
    const size_t count = std::min<size_t>(aCount, available);
    std::vector<TElement> taken(FList.begin() + static_cast<std::ptrdiff_t>(FNextIndex),
                                FList.begin() + static_cast<std::ptrdiff_t>(FNextIndex + count));
    FNextIndex += count;
    return taken;
  }
  HRESULT SkipElements(uint32_t aCount) {
    if (aCount > FList.size() - std::min(FNextIndex, FList.size())) {
      FNextIndex = FList.size();
      return S_FALSE;
    }
    FNextIndex += aCount;
    return S_OK;
  }
  HRESULT ResetPosition() {
    FNextIndex = 0;
    return S_OK;
  }

  size_t FNextIndex = 0;
  std::vector<TElement> FList;
};

class TEnumString final : public TObjectImpl<IEnumString>, public TEnumList<std::string> {
 public:
  using TEnumList::TEnumList;

  // E_INVALIDARG for a count below 1.
  HRESULT Next(uint32_t aCount, std::vector<std::string>& aElements, uint32_t* aFetched) override;
  HRESULT Skip(uint32_t aCount) override { return SkipElements(aCount); }
  HRESULT Reset() override { return ResetPosition(); }
  HRESULT Clone(TComPtr<IEnumString>& aEnum) override;
};

// Holds a reference on every interface it lists; hands each out with a reference of the caller's.
class TEnumUnknown final : public TObjectImpl<IEnumUnknown>, public TEnumList<TComPtr<IUnknown>> {
 public:
  using TEnumList::TEnumList;

  HRESULT Next(uint32_t aCount, std::vector<TComPtr<IUnknown>>& aElements, uint32_t* aFetched) override;
  HRESULT Skip(uint32_t aCount) override { return SkipElements(aCount); }
  HRESULT Reset() override { return ResetPosition(); }
  HRESULT Clone(TComPtr<IEnumUnknown>& aEnum) override;
};

// Over copies of the items' attributes as the group's items export them.
class TEnumXMVOPCDA2ItemAttributes final : public TObjectImpl<IEnumOPCItemAttributes>,
                                           public TEnumList<TOPCItemAttributes> {
 public:
  using TEnumList::TEnumList;

  // A count of 0 hands out nothing with S_FALSE.
  HRESULT Next(uint32_t aCount, std::vector<TOPCItemAttributes>& aElements, uint32_t& aFetched) override;
  HRESULT Skip(uint32_t aCount) override { return SkipElements(aCount); }
  HRESULT Reset() override { return ResetPosition(); }
  HRESULT Clone(TComPtr<IEnumOPCItemAttributes>& aEnum) override;
};

// S_OK when the enumerator holds something, S_FALSE when it is empty: what the operations that
// hand one out answer.
template <class TEnum>
HRESULT EnumeratorResult(const TEnum& aEnum) {
  return aEnum.Count() > 0 ? S_OK : S_FALSE;
}

}  // namespace km
