#pragma once
// What the coverage checks read off a built window: its visible texts (captions, labels, button
// and menu texts, hints, headers, list items) and the controls whose accessible name is missing
// or is not their visible text or caption.
#include <QWidget>

#include <string>
#include <vector>

namespace km::test {

struct TShownText {
  // Class and object name of the widget or menu item that shows it.
  std::string Where;
  std::string Text;
};

std::vector<TShownText> ShownTexts(QWidget& aWindow);

// The texts the Parts leave without an English twin: they stay Russian in English windows.
const std::vector<std::string>& TextsWithoutTwin();

// English: texts with Cyrillic letters other than those without a twin. Russian: texts that are
// a registered English twin or a toolkit word left in English. One line each: where, text.
std::vector<std::string> UntranslatedTexts(QWidget& aWindow);

// Buttons, check and radio boxes, tool buttons, edits, combos, spin boxes, lists, trees, tables
// and menu items whose accessible name is empty or differs from the visible text or caption.
std::vector<std::string> InaccessibleControls(QWidget& aWindow);

// Shown labels and buttons narrower (or, wrapping, lower) than their text needs: the reader
// meets a cut text. One line each: where, text, the width shown and the width needed.
std::vector<std::string> ClippedTexts(QWidget& aWindow);

// Shown controls a user acts on that are disabled by themselves (not only through a disabled
// parent), and shown menu items that are disabled, whose hint does not say what enables them.
std::vector<std::string> UnexplainedDisabledControls(QWidget& aWindow);

}  // namespace km::test
