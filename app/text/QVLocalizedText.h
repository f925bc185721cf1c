// The application's string table as text for widgets.
#pragma once

#include <QString>
#include <string>

#include "app/text/QVLocalizedString.h"

inline QString QVLocalizedText(const std::string& key) {
  return QString::fromStdString(QVLocalizedString(key));
}
