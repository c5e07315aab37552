#include "platform/ResourceString.h"

#include <atomic>

namespace km {

KM_RESOURCESTRING(SFolderCreateError, "Не удалось создать папку \"%s\": %s");
KM_RESOURCESTRING(SNoConfigurationFolder,
                  "Не удалось определить папку конфигурации: не заданы ни XDG_DATA_HOME, ни HOME, а папка /var/lib "
                  "недоступна для записи!");
KM_RESOURCESTRING(SProgramStartError, "Не удалось запустить \"%s\": %s");
KM_RESOURCESTRING(SServiceCommandError, "Не удалось выполнить команду службы \"%s\": %s");

namespace {
std::atomic<TResourceStringLoader> GLoader{nullptr};
}

void SetResourceStringLoader(TResourceStringLoader aLoader) { GLoader.store(aLoader); }

std::string LoadResString(const TResourceString& aResString) {
  if (const TResourceStringLoader loader = GLoader.load()) return loader(aResString);
  return aResString.Text;
}

std::string LoadResStringFormat(const TResourceString& aResString, std::initializer_list<std::string_view> aArgs) {
  const std::string format = LoadResString(aResString);
  std::string result;
  auto arg = aArgs.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != aArgs.end()) {
      result += *arg++;
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

}  // namespace km
