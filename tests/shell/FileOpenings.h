#pragma once
// Stands in for the desktop's viewers: Qt's URL opener hands it every file URL.
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

class TFileOpenings : public QObject {
  Q_OBJECT

 public:
  TFileOpenings() { QDesktopServices::setUrlHandler("file", this, "Open"); }
  ~TFileOpenings() override { QDesktopServices::unsetUrlHandler("file"); }
  std::vector<std::string> Files;

 public slots:
  void Open(const QUrl& aUrl) { Files.push_back(aUrl.toLocalFile().toStdString()); }
};
