/*
 * Carries out text commands on the widget that has the keyboard. A command tries the editor types
 * in turn, line edits first where it handles them, and then turns to the nearest QVPageEditing at
 * or above the focus. The template helpers do the work for QTextEdit and QPlainTextEdit and return
 * whether they took the command, which ends the search. No state is kept between calls; a false or
 * empty result tells the caller that there was nothing to act on.
 */
#include "app/uikit/QVTextEditCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>

#include "app/uikit/QVPageEditing.h"

QVPageEditing::~QVPageEditing() = default;

namespace {

// Starts at the focus widget itself and returns the nearest match going up; a null focus gives
// null.
QVPageEditing* PageOf(QWidget* focus) {
  // The keyboard is with a child of the page's view.
  for (QWidget* widget = focus; widget; widget = widget->parentWidget()) {
    if (auto* page = dynamic_cast<QVPageEditing*>(widget)) return page;
  }
  return nullptr;
}

// "hELLO wORLD" is lowered first; the boundary at 0 then adds "H", the one at 6 adds "ello " and
// "W", and the tail "orld" is added at the end.
QString Capitalized(const QString& text) {
  const QLocale locale;
  const QString lowered = locale.toLower(text);
  // Finder positions index the lowered string, not text: changing case can change a string's
  // length.
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, lowered);
  QString result;
  qsizetype copied = 0;
  words.toStart();
  for (qsizetype at = words.position(); at != -1 && at < lowered.size(); at = words.toNextBoundary()) {
    // Boundaries that end a word or lie in the spaces between words are passed over.
    if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem) || at < copied) continue;
    // A letter outside the basic plane takes two code units, and upper-casing half of the pair
    // would do nothing.
    const qsizetype length = lowered[at].isHighSurrogate() && at + 1 < lowered.size() ? 2 : 1;
    result += lowered.mid(copied, at - copied);
    result += locale.toUpper(lowered.mid(at, length));
    copied = at + length;
  }
  return result + lowered.mid(copied);
}

// A text or plain-text editor's cursor and what it may do; the two editors
// share no base that has them.
template <typename Editor>
bool WithEditor(QWidget* focus, const std::function<void(Editor&)>& act) {
  auto* editor = qobject_cast<Editor*>(focus);
  // qobject_cast also gives null for a null focus. The result says only that the editor type
  // matched, not that act changed something, so TransformIn() keeps its own flag.
  if (!editor) return false;
  act(*editor);
  return true;
}

template <typename Editor>
bool TransformIn(QWidget* focus, QVTextEditCommands::Transformation how) {
  bool changed = false;
  const bool editor = WithEditor<Editor>(focus, [&](Editor& edit) {
    QTextCursor cursor = edit.textCursor();
    if (edit.isReadOnly() || !cursor.hasSelection()) return;
    const int start = cursor.selectionStart();
    // The paragraph separators of a selection are kept as they are.
    const QString text = QVTextEditCommands::transformed(cursor.selection().toPlainText(), how);
    // Replaces the selection and leaves the cursor collapsed behind the new text, which is why
    // start was read before. The new length is used to select it again, as "ß" in upper case
    // becomes "SS".
    cursor.insertText(text);
    cursor.setPosition(start);
    cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    changed = true;
  });
  return editor && changed;
}

template <typename Editor>
QString SelectionIn(QWidget* focus) {
  QString text;
  WithEditor<Editor>(focus, [&](Editor& edit) { text = edit.textCursor().selection().toPlainText(); });
  return text;
}

template <typename Editor>
bool FindIn(QWidget* focus, const QString& text, bool backward) {
  return WithEditor<Editor>(focus, [&](Editor& edit) {
    // The outcome of the search is not returned: true means that an editor took the command, even
    // if the text does not occur.
    edit.find(text, backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
  });
}

template <typename Editor>
bool JumpIn(QWidget* focus) {
  return WithEditor<Editor>(focus, [](Editor& edit) { edit.ensureCursorVisible(); });
}

template <typename Editor>
bool PastePlainIn(QWidget* focus) {
  return WithEditor<Editor>(focus, [](Editor& edit) {
    if (!edit.isReadOnly()) edit.insertPlainText(QApplication::clipboard()->text());
  });
}

}  // namespace

QString QVTextEditCommands::transformed(const QString& text, Transformation how) {
  switch (how) {
    case Transformation::kUpperCase:
      return QLocale().toUpper(text);
    case Transformation::kLowerCase:
      return QLocale().toLower(text);
    case Transformation::kCapitalize:
      return Capitalized(text);
  }
  return text;
}

bool QVTextEditCommands::transformSelection(QWidget* focus, Transformation how) {
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    // A field that masks its input is left alone, and selection() likewise returns nothing for it.
    if (line->isReadOnly() || !line->hasSelectedText() || line->echoMode() != QLineEdit::Normal) return false;
    const int start = line->selectionStart();
    const QString text = transformed(line->selectedText(), how);
    // One step of the field's undo.
    line->insert(text);
    line->setSelection(start, int(text.size()));
    return true;
  }
  if (TransformIn<QTextEdit>(focus, how) || TransformIn<QPlainTextEdit>(focus, how)) return true;
  QVPageEditing* page = PageOf(focus);
  const QString text = page ? page->pageSelection() : QString();
  // Also covers the case without a page, so page is not null below.
  if (text.isEmpty()) return false;
  page->replacePageSelection(transformed(text, how));
  return true;
}

QString QVTextEditCommands::selection(QWidget* focus) {
  if (auto* line = qobject_cast<QLineEdit*>(focus))
    return line->echoMode() == QLineEdit::Normal ? line->selectedText() : QString();
  if (qobject_cast<QTextEdit*>(focus)) return SelectionIn<QTextEdit>(focus);
  if (qobject_cast<QPlainTextEdit*>(focus)) return SelectionIn<QPlainTextEdit>(focus);
  QVPageEditing* page = PageOf(focus);
  return page ? page->pageSelection() : QString();
}

bool QVTextEditCommands::find(QWidget* focus, const QString& text, bool backward) {
  if (text.isEmpty()) return false;
  if (FindIn<QTextEdit>(focus, text, backward) || FindIn<QPlainTextEdit>(focus, text, backward)) return true;
  QVPageEditing* page = PageOf(focus);
  if (!page) return false;
  page->findInPage(text, backward);
  return true;
}

bool QVTextEditCommands::jumpToSelection(QWidget* focus) {
  // Taken by the line edit even when nothing is selected, so the search does not go on to a page
  // around it.
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    // Setting the selection again scrolls the field to its cursor.
    if (line->hasSelectedText()) line->setSelection(line->selectionStart(), int(line->selectedText().size()));
    return true;
  }
  if (JumpIn<QTextEdit>(focus) || JumpIn<QPlainTextEdit>(focus)) return true;
  QVPageEditing* page = PageOf(focus);
  if (!page) return false;
  page->jumpToPageSelection();
  return true;
}

bool QVTextEditCommands::pasteAndMatchStyle(QWidget* focus) {
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    // A line holds no styles: its paste is the plain text already.
    if (!line->isReadOnly()) line->paste();
    return true;
  }
  if (PastePlainIn<QTextEdit>(focus) || PastePlainIn<QPlainTextEdit>(focus)) return true;
  QVPageEditing* page = PageOf(focus);
  if (!page) return false;
  page->pasteAndMatchStyle();
  return true;
}
