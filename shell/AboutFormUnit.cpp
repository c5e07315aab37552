/*
 * Shows a modal dialog with two logos painted at run time beside a read-only memo and an OK
 * button. The constructor builds the widgets and ends in RetranslateUi, which fills the title and
 * the memo from AboutText; a language change runs it again, so an open window follows the new
 * language. The strings stand here in Russian, and RegisterAboutFormTexts adds their English
 * twins.
 */
#include "shell/AboutFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SAboutCaption, "О программе");
KM_RESOURCESTRING(SAboutWebSite, "Официальный сайт: https://kavex.example");
KM_RESOURCESTRING(SAboutEmail, "Общие вопросы: info@kavex.example");
KM_RESOURCESTRING(SAboutSupport, "Техническая поддержка: support@kavex.example");
KM_RESOURCESTRING(SAboutPhone, "Телефон: +7 000 000-00-00");
KM_RESOURCESTRING(SAboutRights, "© Kavex. Все права защищены.");
KM_RESOURCESTRING(SAboutIcons, "Значки: набор значков программы, распространяется по лицензии CC BY 4.0");

// The logos are drawn, so the program ships no picture files.
QPixmap Logo(const QString& aText, const QColor& aColor) {
  QPixmap pixmap(96, 96);
  // A new pixmap's content is undefined, so the corners outside the rounded square would show
  // garbage without this.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(aColor);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(4, 4, 88, 88), 16, 16);
  // Text is drawn with the pen, which was switched off above to keep the square without an
  // outline.
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  // "XMV" has 3 characters and gets 26 pixels; "Kavex" has 5 and gets 20, to fit the 88-pixel
  // square.
  font.setPixelSize(aText.size() > 3 ? 20 : 26);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, aText);
  return pixmap;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* aParent) : QDialog(aParent) {
  setObjectName("TAboutForm");
  resize(560, 300);
  auto* layout = new QVBoxLayout(this);
  auto* main = new QHBoxLayout;
  auto* images = new QVBoxLayout;
  XMVLogoImage = new QLabel(this);
  XMVLogoImage->setPixmap(Logo("XMV", QColor(0x1f, 0x6f, 0xb2)));
  KavexLogoImage = new QLabel(this);
  KavexLogoImage->setPixmap(Logo("Kavex", QColor(0xc0, 0x39, 0x2b)));
  images->addWidget(XMVLogoImage);
  images->addWidget(KavexLogoImage);
  images->addStretch(1);
  main->addLayout(images);
  Memo = new QPlainTextEdit(this);
  Memo->setReadOnly(true);
  main->addWidget(Memo, 1);
  layout->addLayout(main, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKButton = new QPushButton(this);
  SetAccessibleText(OKButton, "OK");
  OKButton->setDefault(true);
  buttons->addWidget(OKButton);
  layout->addLayout(buttons);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // Comes last because it writes to Memo, which must exist by then.
  RetranslateUi();
}

std::string TAboutForm::AboutText() {
  // With version 2.5.1 and the suffix "b", a 64-bit build gives "Kavex Merovia 2.5.1b (x64)".
  std::string text = Format("Kavex Merovia %d.%d.%d%s (%s)", MajorVersion(), MinorVersion(), MicroVersion(),
                            LiteralVersion().c_str(), sizeof(void*) == 8 ? "x64" : "x32");
  text += "\n---\n";
  for (const TResourceString* line : {&SAboutWebSite, &SAboutEmail, &SAboutSupport, &SAboutPhone, &SAboutRights})
    text += LoadResString(*line) + "\n";
  text += "---\n";
  text += LoadResString(SAboutIcons);
  return text;
}

void TAboutForm::RetranslateUi() {
  setWindowTitle(QString::fromStdString(LoadResString(SAboutCaption)));
  // The memo has no label of its own and borrows the window title, so the title must be set first.
  Memo->setAccessibleName(windowTitle());
  Memo->setPlainText(QString::fromStdString(AboutText()));
}

void TAboutForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

void ShowAbout() {
  // The form lives on the stack and exec returns when it is closed; with no active window the
  // parent is null and the dialog stands alone.
  TAboutForm form(QApplication::activeWindow());
  form.exec();
}

void RegisterAboutFormTexts() {
  AddEnglishResourceStrings({
      {&SAboutCaption, "About XMV"},
      {&SAboutWebSite, "Official web site: https://kavex.example"},
      {&SAboutEmail, "General questions: info@kavex.example"},
      {&SAboutSupport, "Technical support: support@kavex.example"},
      {&SAboutPhone, "Phone: +7 000 000-00-00"},
      {&SAboutRights, "© Kavex. All rights reserved."},
      {&SAboutIcons, "Icons: the program's icon set, licensed under CC BY 4.0"},
  });
}

}  // namespace km
