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

// A text for a place where the toolkit takes "&" as the mark of an Alt shortcut (a menu item, a
// tab, a button, a check box, a caption with a buddy): every "&" doubled, so that a name, a caption
// or a path an operator typed ("Склад & Co") shows as written and makes no shortcut.
QString AsWritten(const QString& aText);
QString AsWritten(const std::string& aText);

// What such a place shows of its text: "&&" as "&", any other "&" (a shortcut's mark) not at all.
QString ShownText(const QString& aText);

}  // namespace km
