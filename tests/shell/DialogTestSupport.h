#pragma once
// What the dialog tests share: answering a modal dialog once it is shown, and the controls whose
// accessible name is missing.
#include "shell/text/QtTextUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace km::test {

// The colour an edit's text is drawn in (marks of taken values turn it red).
inline QColor TextColor(const QWidget* aWidget) { return aWidget->palette().color(QPalette::Text); }

// Runs aAnswer on the next modal dialog, which must be a T, once the event loop shows it.
template <class T>
void WhenShown(std::function<void(T&)> aAnswer) {
  QTimer::singleShot(0, [aAnswer] {
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    aAnswer(*dialog);
  });
}

// The widgets a user acts on under a window whose accessible name is empty or differs from their
// visible text (buttons, check boxes) or is empty where the caption is a separate label (edits,
// spin boxes, combo boxes, lists): one line per widget, its class, object name and name.
inline std::vector<std::string> UnnamedControls(QWidget& aWindow) {
  std::vector<std::string> unnamed;
  for (QWidget* widget : aWindow.findChildren<QWidget*>()) {
    // The inner edit of a spin or combo box is named through its owner.
    if (qobject_cast<QLineEdit*>(widget) &&
        (qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<QComboBox*>(widget->parentWidget())))
      continue;
    if (qobject_cast<QAbstractItemView*>(widget) && qobject_cast<QComboBox*>(widget->parentWidget()->parentWidget()))
      continue;
    const QString name = widget->accessibleName();
    bool named = true;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
      // Named as it reads: a doubled "&" shows one, a shortcut's mark none.
      named = !name.isEmpty() && (button->text().isEmpty() || name == ShownText(button->text()));
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
      named = !name.isEmpty() || combo->count() == 0;
    else if (qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
             qobject_cast<QAbstractItemView*>(widget))
      named = !name.isEmpty();
    if (!named)
      unnamed.push_back(std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString() +
                        " \"" + name.toStdString() + "\"");
  }
  return unnamed;
}

}  // namespace km::test
