#pragma once
// Reading a JSON document from outside without exceptions.
#include <nlohmann/json.hpp>

namespace km {

// The member aKey of aObject, or nullptr when aObject is no object or has no such member.
inline const nlohmann::json* JSONMember(const nlohmann::json& aObject, const char* aKey) {
  if (!aObject.is_object()) return nullptr;
  const auto found = aObject.find(aKey);
  return found == aObject.end() ? nullptr : &*found;
}

}  // namespace km
