// A format looked up in the string table with its "%@" places filled in one
// pass, so that an item holding "%@" or "%1" stays as it is.
#pragma once

#include <string>
#include <vector>

#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"

inline std::string QVLocalizedFormat(const std::string& key, const std::vector<std::string>& items = {}) {
  return QVStringExtension::stringWithFormat(QVLocalizedString(key), items);
}
