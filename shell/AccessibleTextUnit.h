#pragma once
// Every widget a user acts on carries an accessible name equal to its visible text or caption,
// so that screen readers and end-to-end tests find it. These set the text and the name together.
// A disabled control says why in its hint: its own hint first, then what enables it.
#include "base/ControlStateUnit.h"

#include <QString>

#include <initializer_list>

class QAbstractButton;
class QAction;
class QLabel;
class QWidget;

namespace km {

// A button's, check box's or tool button's text and accessible name (the text as shown: an
// operator's text goes in through AsWritten).
void SetAccessibleText(QAbstractButton* aButton, const QString& aText);
// A caption label's text; the control it names gets the same accessible name (as shown) and
// becomes its buddy.
void SetAccessibleCaption(QLabel* aLabel, QWidget* aControl, const QString& aText);
// The hint of a control that shows a sign instead of words: the hint is its caption.
void SetAccessibleHint(QWidget* aControl, const QString& aHint);

// A control's own hint (may be empty); while the control is disabled, what enables it follows.
void SetControlHint(QWidget* aControl, const QString& aHint);
// Enables the controls, or disables them with the reason after each one's own hint and as its
// accessible description.
void ApplyControlState(QWidget* aControl, const TControlState& aState);
void ApplyControlState(std::initializer_list<QWidget*> aControls, const TControlState& aState);
// A menu item: while it is disabled its hint and status tip say what enables it (its menu must
// show hints: QMenu::setToolTipsVisible).
void ApplyControlState(QAction* aAction, const TControlState& aState);

}  // namespace km
