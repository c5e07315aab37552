#pragma once
// The hints Qt shows: over a control (disabled ones included) and over a menu item, asked for by
// the help event a resting mouse sends, and pictures of a window with the hint it shows.
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <QWidget>

#include <filesystem>
#include <string>

namespace km::test {

// The hint shown after a help event at aPos of aWidget (its middle by default); empty when none
// shows.
inline std::string ShownHint(QWidget& aWidget, QPoint aPos = QPoint(-1, -1)) {
  // Pending activation and focus events close a shown hint at once: let them pass first. A hint
  // still shown fades out only after a while and would answer for a control without one, so it
  // goes now.
  QApplication::processEvents();
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel")) top->hide();
  const QPoint pos = aPos.x() < 0 ? aWidget.rect().center() : aPos;
  QHelpEvent event(QEvent::ToolTip, pos, aWidget.mapToGlobal(pos));
  QApplication::sendEvent(&aWidget, &event);
  return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

// The hint a shown menu shows over one of its items.
inline std::string ShownMenuHint(QMenu& aMenu, QAction& aAction) {
  return ShownHint(aMenu, aMenu.actionGeometry(&aAction).center());
}

// Saves <build>/pictures/<aFolder>/<aName>.png: aWindow as shown with the hint shown now over it
// (the hint is a window of its own, so it is drawn in at its place); returns the path.
inline std::string SavePictureWithHint(QWidget& aWindow, const std::string& aFolder, const std::string& aName) {
  const QPixmap window = aWindow.grab();
  QRect area(aWindow.mapToGlobal(QPoint(0, 0)), window.size());
  QWidget* tip = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
  QPixmap hint;
  if (tip) {
    hint = tip->grab();
    area = area.united(QRect(tip->pos(), hint.size()));
  }
  QPixmap picture(area.size());
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.drawPixmap(aWindow.mapToGlobal(QPoint(0, 0)) - area.topLeft(), window);
    if (tip) painter.drawPixmap(tip->pos() - area.topLeft(), hint);
  }
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/" + aFolder;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + aName + ".png";
  picture.save(QString::fromStdString(path), "PNG");
  return path;
}

}  // namespace km::test
