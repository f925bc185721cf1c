// The Edit menu's commands that no key of the desktop performs, on the
// focused text field (a line, a text or a plain-text editor) or on the web
// page whose view holds the keyboard: the case changes of the selection,
// the selection as the text to find, finding it forwards and backwards,
// bringing the selection into view, and pasting as plain text. A password
// field gives no selection. Main thread.
#pragma once

#include <QString>

class QWidget;

namespace QVTextEditCommands {

enum class Transformation { kUpperCase, kLowerCase, kCapitalize };

// The text changed as the desktop's language changes case; Capitalize makes
// each word's first letter upper case and the rest lower case.
QString transformed(const QString& text, Transformation how);
// Each answers whether the focused widget took the command.
bool transformSelection(QWidget* focus, Transformation how);
// The selected text; empty with none, in a password field, or in no field.
QString selection(QWidget* focus);
bool find(QWidget* focus, const QString& text, bool backward);
bool jumpToSelection(QWidget* focus);
bool pasteAndMatchStyle(QWidget* focus);

}  // namespace QVTextEditCommands
