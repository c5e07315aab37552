#pragma once
// Qt's own dialogs and standard buttons (file and colour choosers, Yes, No, Cancel) in the
// interface language. The translator asks the language manager at every look-up, so a dialog
// made after a change of language shows the new one; the Russian interface adds Qt's own Russian
// catalogue (Debian's qt6-translations-l10n) for the texts the manager's table does not hold.
#include <QTranslator>

namespace km {

class TToolkitTranslator : public QTranslator {
 public:
  explicit TToolkitTranslator(QObject* aParent = nullptr);
  QString translate(const char* aContext, const char* aSourceText, const char* aDisambiguation = nullptr,
                    int aN = -1) const override;
  bool isEmpty() const override { return false; }
  // Whether Qt's Russian catalogue was found.
  bool QtCatalogueLoaded() const { return FQtRussianLoaded; }

 private:
  QTranslator FQtRussian;
  bool FQtRussianLoaded = false;
};

// Installs one translator into the running application; later calls do nothing.
void InstallToolkitTranslator();

}  // namespace km
