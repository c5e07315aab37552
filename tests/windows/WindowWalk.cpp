/*
 * Walks the widget tree of a built window and returns one line for each text or control that
 * breaks a rule. UntranslatedTexts judges the flat list that ShownTexts gathers through
 * AddWidgetTexts; the other three checks visit the child widgets themselves and use InnerPart to
 * pass over pieces of composite widgets. Where a text is matched against a name, a caption or an
 * English twin, both sides go through Plain, so Alt marks and outer blanks do not count. The
 * window must have been built in the current language, and it must be on the screen for
 * ClippedTexts and for the non-menu half of UnexplainedDisabledControls, which skip invisible
 * widgets.
 */
#include "WindowWalk.h"

#include "base/LanguageManagerUnit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>
#include <map>
#include <set>

namespace km::test {

namespace {

// With no object name set, the result is the class name and a trailing blank.
std::string Where(const QObject& aObject) {
  return std::string(aObject.metaObject()->className()) + " " + aObject.objectName().toStdString();
}

// The text as a reader meets it: without mnemonic marks and surrounding blanks.
QString Plain(QString aText) { return aText.remove('&').trimmed(); }

// Emptiness is judged on the plain text, but the raw one is stored: a lone "&" is dropped, while
// "&Open" keeps its mark for the caller to strip.
void AddText(std::vector<TShownText>& aTexts, const std::string& aWhere, const QString& aText) {
  if (!Plain(aText).isEmpty()) aTexts.push_back({aWhere, aText.toStdString()});
}

// Reads the horizontal headers, then the cells with their hints. Row and column counts are those
// of the top level, so the children of tree nodes are not visited.
void AddModelTexts(std::vector<TShownText>& aTexts, const std::string& aWhere, const QAbstractItemModel* aModel) {
  // A view may have been given no model yet.
  if (!aModel) return;
  // The first rows show what the view is made of; the rest repeat the same kinds of text.
  const int rows = std::min(aModel->rowCount(), 50), columns = std::min(aModel->columnCount(), 50);
  for (int c = 0; c < columns; ++c) AddText(aTexts, aWhere, aModel->headerData(c, Qt::Horizontal).toString());
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const QModelIndex index = aModel->index(r, c);
      AddText(aTexts, aWhere, index.data(Qt::DisplayRole).toString());
      AddText(aTexts, aWhere, index.data(Qt::ToolTipRole).toString());
    }
}

// The casts are independent tests, not a chain, because one widget can match several: a QSpinBox
// gives its special value text through the base class and its prefix and suffix through its own.
// Repeated texts are kept.
void AddWidgetTexts(std::vector<TShownText>& aTexts, QWidget& aWidget) {
  const std::string where = Where(aWidget);
  AddText(aTexts, where, aWidget.toolTip());
  // A title is shown by a top-level widget; on an embedded one the property would be text nobody
  // sees.
  if (aWidget.isWindow()) AddText(aTexts, where, aWidget.windowTitle());
  if (auto* label = qobject_cast<QLabel*>(&aWidget)) AddText(aTexts, where, label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(&aWidget)) AddText(aTexts, where, button->text());
  if (auto* group = qobject_cast<QGroupBox*>(&aWidget)) AddText(aTexts, where, group->title());
  if (auto* edit = qobject_cast<QLineEdit*>(&aWidget)) {
    AddText(aTexts, where, edit->text());
    AddText(aTexts, where, edit->placeholderText());
  }
  if (auto* combo = qobject_cast<QComboBox*>(&aWidget))
    for (int i = 0; i < combo->count(); ++i) AddText(aTexts, where, combo->itemText(i));
  if (auto* tabs = qobject_cast<QTabWidget*>(&aWidget))
    for (int i = 0; i < tabs->count(); ++i) {
      AddText(aTexts, where, tabs->tabText(i));
      AddText(aTexts, where, tabs->tabToolTip(i));
    }
  // The special value text belongs to the common base; prefix and suffix exist separately in the
  // integer and the fractional class, hence the two casts below.
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(&aWidget)) AddText(aTexts, where, spin->specialValueText());
  if (auto* spin = qobject_cast<QSpinBox*>(&aWidget)) {
    AddText(aTexts, where, spin->prefix());
    AddText(aTexts, where, spin->suffix());
  }
  if (auto* spin = qobject_cast<QDoubleSpinBox*>(&aWidget)) {
    AddText(aTexts, where, spin->prefix());
    AddText(aTexts, where, spin->suffix());
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(&aWidget)) AddModelTexts(aTexts, where, view->model());
  if (auto* memo = qobject_cast<QPlainTextEdit*>(&aWidget)) AddText(aTexts, where, memo->toPlainText());
  if (auto* text = qobject_cast<QTextEdit*>(&aWidget)) AddText(aTexts, where, text->toPlainText());
  if (auto* menu = qobject_cast<QMenu*>(&aWidget)) AddText(aTexts, where, menu->title());
  if (qobject_cast<QMenu*>(&aWidget) || qobject_cast<QMenuBar*>(&aWidget))
    for (QAction* action : aWidget.actions()) {
      if (action->isSeparator()) continue;
      const std::string item = where + " / " + Plain(action->text()).toStdString();
      AddText(aTexts, item, action->text());
      // Without a hint of its own an action answers with one made from its text, which would list
      // the same words twice.
      if (Plain(action->toolTip()) != Plain(action->text())) AddText(aTexts, item, action->toolTip());
    }
}

// True when one UTF-16 unit lies in the basic Cyrillic block, U+0400 to U+04FF, which includes "Ё"
// (U+0401), outside the run from "А" to "я".
bool HasCyrillic(const QString& aText) {
  for (QChar c : aText)
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  return false;
}

// The English texts that have a Russian twin different from them, and the toolkit's words the
// Russian interface replaces.
std::set<QString> EnglishOnlyTexts() {
  // Entries are stored plain because UntranslatedTexts looks them up by the plain form of the
  // shown text. A pair that is equal in both languages stays out, as showing it in a Russian
  // window is right.
  std::set<QString> texts;
  for (const auto& [text, english] :
       TLanguageManager::GetInstance().ResourceStringTranslations(TLanguageManager::TLanguage::English))
    if (text->Text && english != text->Text) texts.insert(Plain(QString::fromStdString(english)));
  for (const auto& [word, translation] : TLanguageManager::GetInstance().ToolkitTranslations())
    if (word != translation) texts.insert(Plain(QString::fromStdString(word)));
  // A twin made up of blanks or marks becomes empty in Plain and names no text to look for.
  texts.erase(QString());
  return texts;
}

// The inner parts of composite widgets are named through their owner.
bool InnerPart(const QWidget& aWidget) {
  // A widget without a parent is nobody's part, and the tests below rely on the parent being
  // there.
  const QWidget* parent = aWidget.parentWidget();
  if (!parent) return false;
  if (qobject_cast<const QLineEdit*>(&aWidget) &&
      (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)))
    return true;
  // The drop-down list of a combo box sits in a popup container, so the combo box is its
  // grandparent, not its parent.
  if (qobject_cast<const QAbstractItemView*>(&aWidget) && parent->parentWidget() &&
      qobject_cast<const QComboBox*>(parent->parentWidget()))
    return true;
  // A table's headers and its corner button.
  if (qobject_cast<const QAbstractItemView*>(parent) &&
      (qobject_cast<const QHeaderView*>(&aWidget) || aWidget.inherits("QTableCornerButton")))
    return true;
  // Qt's own helpers (scroll arrows of a tab bar, the menu bar's extension button).
  return aWidget.objectName().startsWith("qt_");
}

}  // namespace

// The search for children is recursive and does not ask about visibility, so pages of unselected
// tabs and closed menus are read too. The window comes first, as it is not among its own children.
std::vector<TShownText> ShownTexts(QWidget& aWindow) {
  std::vector<TShownText> texts;
  AddWidgetTexts(texts, aWindow);
  for (QWidget* widget : aWindow.findChildren<QWidget*>()) AddWidgetTexts(texts, *widget);
  return texts;
}

// Each entry has to be spelled exactly as the window shows it, since UntranslatedTexts removes it
// as a literal piece of the text.
const std::vector<std::string>& TextsWithoutTwin() {
  static const std::vector<std::string> texts = {
      // The language menu names each language in that language.
      "Русский",
      // The grid's time column, headed alike in both languages as the exports other programs read.
      "Дата/время",
      // Hints.
      "Показать пароль", "День месяца", "День недели",
      "Рекомендуется хранить резерзвные копии на другом физическом носителе",
      "Принимать как валидный результат чтения, для которого стоит флаг OPC_QUALITY_UNCERTAIN", "Изменить переменную"};
  return texts;
}

// Texts shown alike in both languages that happen to equal an English twin: the symbol of flow
// rate among the parameter symbols is the English volts.
const std::set<QString>& TextsAlikeInBothLanguages() {
  static const std::set<QString> texts = {"V"};
  return texts;
}

// The current language picks the test: in English the Cyrillic letters give a missing translation
// away, in Russian a list of known English texts is needed.
std::vector<std::string> UntranslatedTexts(QWidget& aWindow) {
  const bool english = TLanguageManager::GetInstance().Language() == TLanguageManager::TLanguage::English;
  const std::set<QString> englishOnly = english ? std::set<QString>{} : EnglishOnlyTexts();
  std::vector<std::string> faults;
  for (const TShownText& shown : ShownTexts(aWindow)) {
    const QString text = QString::fromStdString(shown.Text);
    bool fault;
    if (english) {
      // Known texts are cut out before the letters are tested, so they may stand inside a longer
      // one. "День недели: 1" leaves ": 1" and passes; "День недели и час" leaves " и час" and is
      // a fault.
      QString rest = text;
      for (const std::string& without : TextsWithoutTwin()) rest.remove(QString::fromStdString(without));
      fault = HasCyrillic(rest);
    } else {
      // Whole texts are compared here: with "Close" in the set, "&Close" is a fault, while a
      // longer sentence containing that word is not.
      fault = englishOnly.count(Plain(text)) > 0 && TextsAlikeInBothLanguages().count(Plain(text)) == 0;
    }
    if (fault) faults.push_back(shown.Where + ": \"" + shown.Text + "\"");
  }
  return faults;
}

// Three kinds of widget are held to different rules: buttons to a caption, their text or their
// hint, input fields and lists to a caption if there is one, menus to the text of each item.
std::vector<std::string> InaccessibleControls(QWidget& aWindow) {
  std::vector<std::string> faults;
  auto fault = [&faults](const std::string& aWhere, const QString& aName, const QString& aExpected) {
    faults.push_back(aWhere + " \"" + aName.toStdString() + "\"" +
                     (aExpected.isEmpty() ? std::string() : " instead of \"" + aExpected.toStdString() + "\""));
  };
  // The caption labels of the controls they name.
  std::map<const QWidget*, QString> captions;
  for (QLabel* label : aWindow.findChildren<QLabel*>())
    if (label->buddy()) captions[label->buddy()] = Plain(label->text());

  for (QWidget* widget : aWindow.findChildren<QWidget*>()) {
    if (InnerPart(*widget)) continue;
    // This is the name set on the widget itself, without what Qt would derive from a label or a
    // text, so a control relying on that fallback is reported.
    const QString name = widget->accessibleName();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      // A button showing a value (a folder) is named by its caption label, one showing a sign
      // instead of words by its hint.
      QString text = Plain(button->text());
      // The caption comes first because the button's own text is then a value. Otherwise a button
      // showing "..." with the hint "Choose a folder" and further lines below it is expected to be
      // named "Choose a folder".
      if (auto caption = captions.find(widget); caption != captions.end())
        text = caption->second;
      else if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        // Its own hint; what enables a disabled one follows on the next lines.
        text = button->toolTip().section('\n', 0, 0);
      // An empty name is a fault in itself. If neither caption, text nor hint gives an expected
      // name, whatever name is set passes.
      if (name.isEmpty() || (!text.isEmpty() && Plain(name) != Plain(text))) fault(Where(*widget), name, text);
      continue;
    }
    const bool captioned = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                           qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                           qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget);
    if (captioned) {
      auto caption = captions.find(widget);
      // Without a caption label there is nothing to compare with, so a name that is not empty is
      // enough.
      if (name.isEmpty() || (caption != captions.end() && Plain(name) != caption->second))
        fault(Where(*widget), name, caption != captions.end() ? caption->second : QString());
      continue;
    }
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) {
      // What a screen reader says of each item.
      QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(widget);
      const QList<QAction*> actions = widget->actions();
      // Accessible children and actions are paired by index, so separators are skipped inside the
      // loop and not filtered out beforehand, which would shift the pairs. A menu without an
      // accessible interface is passed over.
      for (int i = 0; menu && i < menu->childCount(); ++i) {
        QAccessibleInterface* item = menu->child(i);
        if (!item || i >= actions.size() || actions[i]->isSeparator()) continue;
        const QString itemName = item->text(QAccessible::Name);
        const QString text = Plain(actions[i]->text());
        if (itemName.isEmpty() || Plain(itemName) != text)
          fault(Where(*widget) + " / " + text.toStdString(), itemName, text);
      }
    }
  }
  return faults;
}

// Compares each widget's laid-out size with what it asks for. A widget on an unselected tab is not
// visible and is left out, so each page has to be brought forward to be measured.
std::vector<std::string> ClippedTexts(QWidget& aWindow) {
  std::vector<std::string> faults;
  auto fault = [&faults](const QWidget& aWidget, const QString& aText, QSize aShown, QSize aNeeded) {
    faults.push_back(Where(aWidget) + " \"" + aText.toStdString() + "\" " + std::to_string(aShown.width()) + "x" +
                     std::to_string(aShown.height()) + " < " + std::to_string(aNeeded.width()) + "x" +
                     std::to_string(aNeeded.height()));
  };
  for (QWidget* widget : aWindow.findChildren<QWidget*>()) {
    if (!widget->isVisible() || InnerPart(*widget)) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (Plain(label->text()).isEmpty()) continue;
      if (label->wordWrap()) {
        // A wrapping label can grow downwards, so its height at the present width decides: 200x16
        // with a needed height of 32 is reported as "200x16 < 200x32".
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height()) fault(*label, label->text(), label->size(), {label->width(), needed});
      } else if (label->sizeHint().width() > label->width()) {
        fault(*label, label->text(), label->size(), label->sizeHint());
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (Plain(button->text()).isEmpty()) continue;
      // The size hint covers the button's frame and icon besides its text.
      if (button->sizeHint().width() > button->width())
        fault(*button, button->text(), button->size(), button->sizeHint());
    }
  }
  return faults;
}

std::vector<std::string> UnexplainedDisabledControls(QWidget& aWindow) {
  std::vector<std::string> faults;
  for (QWidget* widget : aWindow.findChildren<QWidget*>()) {
    // A window's menus are checked as they were last prepared, shown or not.
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || action->isEnabled()) continue;
        // The explanation is looked for in the status tip, and the menu must have its tool tips
        // switched on, as Qt menus do not show them by default.
        if (action->statusTip().isEmpty() || !menu->toolTipsVisible())
          faults.push_back(Where(*menu) + " / " + Plain(action->text()).toStdString());
      }
      // Goes on before the visibility test below, which a closed menu would fail.
      continue;
    }
    if (!widget->isVisible() || InnerPart(*widget)) continue;
    const bool actedOn = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QGroupBox*>(widget);
    // Qt sets this attribute when the widget itself is disabled explicitly. isEnabled() would also
    // be false for every child of a disabled group and report them all.
    if (!actedOn || !widget->testAttribute(Qt::WA_ForceDisabled)) continue;
    // The reason has to reach screen reader and mouse user alike: the hint "Save\nChoose a folder
    // first" passes with the description "Choose a folder first". Emptiness is tested separately
    // because every text contains the empty one.
    if (widget->accessibleDescription().isEmpty() || !widget->toolTip().contains(widget->accessibleDescription()))
      faults.push_back(Where(*widget) + " \"" + widget->accessibleName().toStdString() + "\"");
  }
  return faults;
}

}  // namespace km::test
