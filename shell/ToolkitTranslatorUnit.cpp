#include "shell/ToolkitTranslatorUnit.h"

#include "base/LanguageManagerUnit.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace km {

TToolkitTranslator::TToolkitTranslator(QObject* aParent) : QTranslator(aParent) {
  FQtRussianLoaded =
      FQtRussian.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString TToolkitTranslator::translate(const char* aContext, const char* aSourceText, const char* aDisambiguation,
                                      int aN) const {
  auto& manager = TLanguageManager::GetInstance();
  // Qt's texts are English: nothing to do for the English interface.
  if (manager.Language() != TLanguageManager::TLanguage::Russian || !aSourceText) return {};
  // The manager's words first, by the text without its mnemonic ("&Yes" is "Yes").
  QString word = QString::fromUtf8(aSourceText);
  const bool mnemonic = word.startsWith('&');
  word.remove('&');
  const auto words = manager.ToolkitTranslations();
  if (auto it = words.find(word.toStdString()); it != words.end())
    return (mnemonic ? QStringLiteral("&") : QString()) + QString::fromStdString(it->second);
  return FQtRussianLoaded ? FQtRussian.translate(aContext, aSourceText, aDisambiguation, aN) : QString();
}

void InstallToolkitTranslator() {
  static TToolkitTranslator* installed = nullptr;
  if (installed || !QCoreApplication::instance()) return;
  // Owned by the application, so it goes with it.
  installed = new TToolkitTranslator(QCoreApplication::instance());
  QCoreApplication::installTranslator(installed);
}

}  // namespace km
