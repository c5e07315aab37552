#pragma once
// Settings frames and other UI that model classes name but never build: the desktop layer
// registers a factory per model class name, and asks the registry when a class needs its UI.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace km {

template <class TFactory>
class TFrameFactoryRegistry {
 public:
  // Registering a class name again replaces its factory.
  void Register(const std::string& aClassName, TFactory aFactory) {
    std::lock_guard lock(FLock);
    FFactories[aClassName] = std::move(aFactory);
  }
  std::optional<TFactory> Find(const std::string& aClassName) const {
    std::lock_guard lock(FLock);
    auto it = FFactories.find(aClassName);
    if (it == FFactories.end()) return std::nullopt;
    return it->second;
  }
  // The registered class names, in name order.
  std::vector<std::string> ClassNames() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> names;
    for (const auto& entry : FFactories) names.push_back(entry.first);
    return names;
  }

 private:
  mutable std::mutex FLock;
  std::map<std::string, TFactory> FFactories;
};

}  // namespace km
