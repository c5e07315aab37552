#pragma once
// Every widget a user acts on carries an accessible name equal to its visible text or caption,
// so that screen readers and end-to-end tests find it. These set the text and the name together.
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace km {

// A button's, check box's or tool button's text and accessible name.
void SetAccessibleText(QAbstractButton* aButton, const QString& aText);
// A caption label's text; the control it names gets the same accessible name and becomes its buddy.
void SetAccessibleCaption(QLabel* aLabel, QWidget* aControl, const QString& aText);

}  // namespace km
