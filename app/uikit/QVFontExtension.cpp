/*
 * Derives fonts from the desktop's own: the family comes from the system, while size and, for
 * systemFont, weight are set here. The medium font passes the toolkit version through
 * mediumFontForVersion.
 */
#include "app/uikit/QVFontExtension.h"

#include <QFontDatabase>

#include <cmath>

#include "app/uikit/QVToolkitVersion.h"

QFont QVFontExtension::systemFont(double size, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

QFont QVFontExtension::mediumFontForVersion(double size, double toolkitVersion) {
  // The version is rounded to the nearest whole number before comparing, so 10.6 counts as 11.
  return systemFont(size, std::round(toolkitVersion) >= kMediumWeightVersion ? QFont::Medium : QFont::Normal);
}

QFont QVFontExtension::quorvelMediumFontWithSize(double size) {
  return mediumFontForVersion(size, QVToolkitVersion::current());
}

QFont QVFontExtension::quorvelTitleBarFontWithSize(double size) {
  // Only the size is replaced; the weight stays that of the system's title font.
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setPointSizeF(size);
  return font;
}
