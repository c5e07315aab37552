#pragma once
// The core's UTF-8 texts as Qt strings: a plain text, or a resource text in the current language.
#include "platform/ResourceString.h"

#include <QString>

#include <string>

namespace km {

inline QString Q(const std::string& aText) { return QString::fromStdString(aText); }
inline QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

}  // namespace km
