#include "servers/WebRequestsUnit.h"

#include "base/StringUtils.h"

#include <mutex>

namespace km {

namespace {

std::mutex gHandlersLock;

std::map<std::string, TWebRequestHandler>& Handlers() {
  static std::map<std::string, TWebRequestHandler> handlers;
  return handlers;
}

bool SameNameInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return true;
}

}  // namespace

TWebQuery::TWebQuery(std::vector<std::pair<std::string, std::string>> aParameters, TUserPtr aUser)
    : FParameters(std::move(aParameters)), FUser(std::move(aUser)) {}

std::string TWebQuery::Parameter(std::string_view aName) const {
  for (const auto& [name, value] : FParameters)
    if (SameNameInAnyCase(name, aName)) return value;
  return {};
}

bool TWebQuery::HasParameter(std::string_view aName) const {
  for (const auto& [name, value] : FParameters)
    if (SameNameInAnyCase(name, aName)) return true;
  return false;
}

void RegisterWebRequestHandler(const std::string& aName, TWebRequestHandler aHandler) {
  std::lock_guard lock(gHandlersLock);
  Handlers()[aName] = std::move(aHandler);
}

TWebRequestHandler FindWebRequestHandler(const std::string& aName) {
  std::lock_guard lock(gHandlersLock);
  auto it = Handlers().find(aName);
  return it == Handlers().end() ? TWebRequestHandler() : it->second;
}

std::string WebContentDisposition(const std::string& aFileName) {
  std::string fallback, encoded;
  static const char* const hex = "0123456789ABCDEF";
  for (char ch : aFileName) {
    const auto c = static_cast<unsigned char>(ch);
    fallback += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : ch;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace km
