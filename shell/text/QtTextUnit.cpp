#include "shell/text/QtTextUnit.h"

namespace km {

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

}  // namespace km
