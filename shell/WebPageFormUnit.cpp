/*
 * Shows an HTML page in a dialog with OK and Cancel, either from a text given to the constructor
 * or fetched by Navigate. The fetch runs in a downloader object, and a timer on the window's
 * thread asks whether it has finished, so the widgets are touched from that thread alone.
 * FDownloader is set exactly while a fetch is under way; DownloadFinished takes it over and shows
 * the page or the error.
 */
#include "shell/WebPageFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/HTTPDownloaderThreadUnit.h"
#include "shell/UpdateCheckUnit.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SWebPageFailed, "Не удалось загрузить страницу %s: %s");

// How often the window looks whether the page has come.
constexpr int kDownloadPollInterval = 50;

// The length is passed along, so a zero byte in the page does not cut the text short.
QString Html(const std::string& aHTML) { return QString::fromUtf8(aHTML.data(), static_cast<qsizetype>(aHTML.size())); }

}  // namespace

TWebPageForm::TWebPageForm(const std::string& aHTML, const std::string& aCaption, const std::string& aOKText,
                           const std::string& aCancelText, QWidget* aParent)
    : TOkCancelDialog(aParent), FOKText(aOKText), FCancelText(aCancelText) {
  setObjectName("TWebPageForm");
  setWindowTitle(QString::fromStdString(aCaption));
  resize(720, 520);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  LoadingIndicator = new QProgressBar(Body());
  LoadingIndicator->setObjectName("LoadingIndicator");
  // No range: the bar moves on its own for as long as it shows.
  LoadingIndicator->setRange(0, 0);
  LoadingIndicator->setTextVisible(false);
  LoadingIndicator->hide();
  layout->addWidget(LoadingIndicator, 0, Qt::AlignCenter);
  WebBrowser = new QTextBrowser(Body());
  // A page from the network reaches nothing else: no link is followed, no resource loaded.
  WebBrowser->setOpenLinks(false);
  WebBrowser->setOpenExternalLinks(false);
  WebBrowser->setHtml(Html(aHTML));
  WebBrowser->setAccessibleName(windowTitle());
  layout->addWidget(WebBrowser, 1);
  FDownloadTimer = new QTimer(this);
  FDownloadTimer->setInterval(kDownloadPollInterval);
  connect(FDownloadTimer, &QTimer::timeout, this, [this] {
    if (FDownloader && FDownloader->Finished()) DownloadFinished();
  });
  TWebPageForm::RetranslateUi();
}

// The fetch under way is ended and waited for (its waits are bounded).
TWebPageForm::~TWebPageForm() = default;

void TWebPageForm::Navigate(const std::string& aURL, const std::string& aCertificateAuthorityFile) {
  // Drops an earlier fetch before the new one starts, so its page can no longer turn up under the
  // new address.
  FDownloader.reset();
  WebBrowser->hide();
  LoadingIndicator->show();
  FDownloader = std::make_unique<THTTPDownloaderThread>(aURL, THTTPDownloaderThread::TProgress(),
                                                        aCertificateAuthorityFile, MaxChangeLogSize);
  FDownloadTimer->start();
}

bool TWebPageForm::Loading() const { return FDownloader != nullptr; }

void TWebPageForm::DownloadFinished() {
  FDownloadTimer->stop();
  // Moved into a local, so Loading is false from here on while the result can still be read; the
  // downloader goes when the method ends.
  const std::unique_ptr<THTTPDownloaderThread> downloader = std::move(FDownloader);
  // The error is set as plain text, so characters such as < in the address or message are shown
  // and not read as markup.
  if (downloader->FatalException())
    WebBrowser->setPlainText(QString::fromStdString(
        LoadResStringFormat(SWebPageFailed, {downloader->URL(), downloader->FatalExceptionMessage()})));
  else
    WebBrowser->setHtml(Html(downloader->ContentStream()));
  LoadingIndicator->hide();
  WebBrowser->show();
}

void TWebPageForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  // An empty text keeps the caption the base class has just set.
  if (!FOKText.empty()) SetAccessibleText(OKButton, QString::fromStdString(FOKText));
  if (!FCancelText.empty()) SetAccessibleText(CancelButton, QString::fromStdString(FCancelText));
}

// The timer ticks once exec runs the event loop. The result tells which button closed the dialog,
// not whether the page came; closing early ends the fetch with the form.
bool ShowWebPage(const std::string& aURL, const std::string& aCaption, const std::string& aOKText,
                 const std::string& aCancelText, const std::string& aCertificateAuthorityFile) {
  TWebPageForm form({}, aCaption, aOKText, aCancelText, QApplication::activeWindow());
  form.Navigate(aURL, aCertificateAuthorityFile);
  return form.exec() == QDialog::Accepted;
}

// Both forms take the address first and the error message second.
void RegisterWebPageFormTexts() { AddEnglishResourceStrings({{&SWebPageFailed, "Failed to load the page %s: %s"}}); }

}  // namespace km
