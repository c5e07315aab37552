#include "shell/WebPageFormUnit.h"

#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace km {

TWebPageForm::TWebPageForm(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
                           const std::string& aCancelText, QWidget* aParent)
    : TOkCancelDialog(aParent), FOKText(aOKText), FCancelText(aCancelText) {
  setObjectName("TWebPageForm");
  setWindowTitle(QString::fromStdString(aCaption));
  resize(720, 520);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  WebBrowser = new QTextBrowser(Body());
  // A page from the network reaches nothing else: no link is followed, no resource loaded.
  WebBrowser->setOpenLinks(false);
  WebBrowser->setOpenExternalLinks(false);
  WebBrowser->setHtml(QString::fromUtf8(aHTML.data(), static_cast<qsizetype>(aHTML.size())));
  WebBrowser->setAccessibleName(windowTitle());
  layout->addWidget(WebBrowser);
  TWebPageForm::RetranslateUi();
}

void TWebPageForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  if (!FOKText.empty()) SetAccessibleText(OKButton, QString::fromStdString(FOKText));
  if (!FCancelText.empty()) SetAccessibleText(CancelButton, QString::fromStdString(FCancelText));
}

bool ShowWebPage(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
                 const std::string& aCancelText) {
  TWebPageForm form(aHTML, aCaption, aOKText, aCancelText, QApplication::activeWindow());
  return form.exec() == QDialog::Accepted;
}

}  // namespace km
