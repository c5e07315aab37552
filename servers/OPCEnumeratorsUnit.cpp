/*
 * Hands out list elements in batches and clones enumerators at their current place. Each Next has
 * the base's Take copy elements out and move the position, then tells by S_OK or S_FALSE whether
 * the full count was met. Clone builds a second enumerator over the same elements and skips it
 * forward.
 */
#include "servers/OPCEnumeratorsUnit.h"

namespace km {

namespace {

// Next of the string and interface enumerators.
template <class TElement>
HRESULT NextElements(std::vector<TElement> aTaken, uint32_t aCount, std::vector<TElement>& aElements,
                     uint32_t* aFetched) {
  // With 2 elements left and 10 asked for, both are appended, aFetched becomes 2 and the result is
  // S_FALSE. aElements is not cleared here, so what the caller already had in it stays in front.
  if (aFetched) *aFetched = static_cast<uint32_t>(aTaken.size());
  const HRESULT result = aTaken.size() == aCount ? S_OK : S_FALSE;
  for (auto& element : aTaken) aElements.push_back(std::move(element));
  return result;
}

// A new enumerator over a copy of the list, at the same position.
template <class TEnum, class TInterface>
HRESULT CloneEnumerator(const TEnum& aEnum, size_t aNextIndex, TComPtr<TInterface>& aClone) {
  aClone.Reset();
  try {
    auto clone = MakeObject<TEnum>(aEnum.Items());
    // The new object starts at index 0; from here on the two positions move independently.
    clone->Skip(static_cast<uint32_t>(aNextIndex));
    aClone = TComPtr<TInterface>(clone.Get());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_UNEXPECTED;
  }
}

}  // namespace

HRESULT TEnumString::Next(uint32_t aCount, std::vector<std::string>& aElements, uint32_t* aFetched) {
  if (aFetched) *aFetched = 0;
  if (aCount < 1) return E_INVALIDARG;
  return NextElements(Take(aCount), aCount, aElements, aFetched);
}

HRESULT TEnumString::Clone(TComPtr<IEnumString>& aEnum) { return CloneEnumerator(*this, FNextIndex, aEnum); }

HRESULT TEnumUnknown::Next(uint32_t aCount, std::vector<TComPtr<IUnknown>>& aElements, uint32_t* aFetched) {
  if (aFetched) *aFetched = 0;
  if (aCount < 1) return E_INVALIDARG;
  return NextElements(Take(aCount), aCount, aElements, aFetched);
}

HRESULT TEnumUnknown::Clone(TComPtr<IEnumUnknown>& aEnum) { return CloneEnumerator(*this, FNextIndex, aEnum); }

HRESULT TEnumXMVOPCDA2ItemAttributes::Next(uint32_t aCount, std::vector<TOPCItemAttributes>& aElements,
                                           uint32_t& aFetched) {
  // Unlike the string and interface enumerators, this one replaces the caller's content.
  aElements.clear();
  aFetched = 0;
  if (aCount == 0) return S_FALSE;
  aElements = Take(aCount);
  aFetched = static_cast<uint32_t>(aElements.size());
  return aFetched == aCount ? S_OK : S_FALSE;
}

HRESULT TEnumXMVOPCDA2ItemAttributes::Clone(TComPtr<IEnumOPCItemAttributes>& aEnum) {
  return CloneEnumerator(*this, FNextIndex, aEnum);
}

}  // namespace km
