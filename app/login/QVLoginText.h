// The login window's texts: the application's string table by English key,
// and its "%@" formats filled in order.
#pragma once

#include <QString>
#include <initializer_list>

#include "uikit/QVLocalizedString.h"

inline QString QVLoginText(const char* key) {
  return QString::fromStdString(QVLocalizedString(key));
}

// Each "%@" of the format takes the next argument; the arguments' own text is
// not searched again.
inline QString QVLoginFormat(const QString& format, std::initializer_list<QString> arguments) {
  QString result;
  qsizetype from = 0;
  for (const QString& argument : arguments) {
    const qsizetype at = format.indexOf("%@", from);
    if (at < 0) break;
    result += format.mid(from, at - from) + argument;
    from = at + 2;
  }
  return result + format.mid(from);
}
