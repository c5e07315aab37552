#pragma once
// The core's UTF-8 texts as Qt strings: a plain text, or a resource text in the current language.
#include "platform/ResourceString.h"

#include <QString>

#include <string>

namespace km {

inline QString Q(const std::string& aText) { return QString::fromStdString(aText); }
inline QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

// A text for a place where the toolkit takes "&" as the mark of an Alt shortcut (a menu item, a
// tab, a button, a check box, a caption with a buddy): every "&" doubled, so that a name, a caption
// or a path an operator typed ("Склад & Co") shows as written and makes no shortcut.
inline QString AsWritten(const QString& aText) {
  QString text = aText;
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
inline QString AsWritten(const std::string& aText) { return AsWritten(Q(aText)); }

// What such a place shows of its text: "&&" as "&", any other "&" (a shortcut's mark) not at all.
inline QString ShownText(const QString& aText) {
  QString shown;
  shown.reserve(aText.size());
  for (qsizetype i = 0; i < aText.size(); ++i) {
    if (aText[i] == QLatin1Char('&') && ++i == aText.size()) break;
    shown += aText[i];
  }
  return shown;
}

}  // namespace km
