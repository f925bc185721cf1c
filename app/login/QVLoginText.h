// The login window's "%@" formats, filled in order.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"

// Each "%@" of the format takes the next argument.
inline QString QVLoginFormat(const QString& format, std::initializer_list<QString> arguments) {
  std::vector<std::string> items;
  items.reserve(arguments.size());
  for (const QString& argument : arguments) items.push_back(argument.toStdString());
  return QString::fromStdString(QVStringExtension::stringWithFormat(format.toStdString(), items));
}
