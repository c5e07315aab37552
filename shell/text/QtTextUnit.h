#pragma once
// The core's UTF-8 texts as Qt strings: a plain text, or a resource text in the current language.
// Its own small library, so every Qt target that shows the core's texts links it (the picture
// routines of the service as much as the desktop's windows).
#include "platform/ResourceString.h"

#include <QString>

#include <string>

namespace km {

QString Q(const std::string& aText);
QString Q(const TResourceString& aText);

}  // namespace km
