#pragma once
// The web-page window: an HTML page shown read-only with OK and Cancel whose texts the caller
// may choose. A page is either handed over as text or fetched from its address through the
// program's HTTPS client on a worker thread, a spinning indicator standing in for it meanwhile.
// Links open nothing and nothing else is loaded.
#include "shell/CommonFormsUnit.h"

#include <memory>
#include <string>

class QProgressBar;
class QTextBrowser;
class QTimer;

namespace km {

class THTTPDownloaderThread;

class TWebPageForm : public TOkCancelDialog {
 public:
  // Empty button texts keep the dialog's own "OK" and "Отмена".
  TWebPageForm(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
               const std::string& aCancelText, QWidget* aParent = nullptr);
  ~TWebPageForm() override;

  // Fetches the page at aURL in place of the one shown; aCertificateAuthorityFile: trusted
  // authorities in place of the system's (empty for the system's). A page that cannot be had
  // shows why.
  void Navigate(const std::string& aURL, const std::string& aCertificateAuthorityFile = {});
  // Whether a fetch is under way.
  bool Loading() const;

  QTextBrowser* WebBrowser;
  // Shown, moving, while the page loads.
  QProgressBar* LoadingIndicator;

 protected:
  void RetranslateUi() override;

 private:
  void DownloadFinished();

  std::string FOKText, FCancelText;
  std::unique_ptr<THTTPDownloaderThread> FDownloader;
  QTimer* FDownloadTimer;
};

// The page at aURL; true when the operator chose OK.
bool ShowWebPage(const std::string& aURL, const std::string& aCaption, const std::string& aOKText,
                 const std::string& aCancelText = {}, const std::string& aCertificateAuthorityFile = {});

}  // namespace km
