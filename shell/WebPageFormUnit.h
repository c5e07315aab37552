#pragma once
// The web-page window: an HTML page shown read-only with OK and Cancel whose texts the caller
// may choose. The page is handed over as text (fetched beforehand); links open nothing.
#include "shell/CommonFormsUnit.h"

#include <string>

class QTextBrowser;

namespace km {

class TWebPageForm : public TOkCancelDialog {
 public:
  // Empty button texts keep the dialog's own "OK" and "Отмена".
  TWebPageForm(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
               const std::string& aCancelText, QWidget* aParent = nullptr);
  QTextBrowser* WebBrowser;

 protected:
  void RetranslateUi() override;

 private:
  std::string FOKText, FCancelText;
};

// True when the operator chose OK.
bool ShowWebPage(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
                 const std::string& aCancelText = {});

}  // namespace km
