/*
 * Converts the core's texts to Qt strings and handles the "&" that Qt reads as a shortcut mark.
 */
#include "shell/text/QtTextUnit.h"

namespace km {

QString Q(const std::string& aText) { return QString::fromStdString(aText); }
QString Q(const TResourceString& aText) { return QString::fromStdString(LoadResString(aText)); }

QString AsWritten(const QString& aText) {
  QString text = aText;
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString AsWritten(const std::string& aText) { return AsWritten(Q(aText)); }

QString ShownText(const QString& aText) {
  QString shown;
  shown.reserve(aText.size());
  for (qsizetype i = 0; i < aText.size(); ++i) {
    // Skips the "&" and takes the character after it: "&&" gives "&", "&Open" gives "Open", and a
    // lone "&" at the end gives nothing.
    if (aText[i] == QLatin1Char('&') && ++i == aText.size()) break;
    shown += aText[i];
  }
  return shown;
}

}  // namespace km
