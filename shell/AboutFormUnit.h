#pragma once
// The about window: the program's name and version, the maker's contact lines and the credit
// of the icons.
#include "shell/CommonFormsUnit.h"

#include <string>

class QLabel;
class QPlainTextEdit;

namespace km {

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* aParent = nullptr);
  // The memo's lines in the current language.
  static std::string AboutText();

  QPlainTextEdit* Memo;
  QLabel* XMVLogoImage;
  QLabel* KavexLogoImage;
  QPushButton* OKButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
};

void ShowAbout();

}  // namespace km
