// The application's fonts by weight, all of the system font family. Main
// thread of a running application; no state.
#pragma once

#include <QFont>

class QVFontExtension {
 public:
  static QFont quorvelRegularFontWithSize(double size) { return systemFont(size, QFont::Normal); }
  // No lighter weight than the regular one.
  static QFont quorvelLightFontWithSize(double size) { return systemFont(size, QFont::Normal); }
  static QFont quorvelBoldFontWithSize(double size) { return systemFont(size, QFont::Bold); }
  static QFont quorvelSemiBoldFontWithSize(double size) { return systemFont(size, QFont::Bold); }
  static QFont quorvelMediumFontWithSize(double size);
  static QFont quorvelTitleBarFontWithSize(double size);
  static QFont operationTextLabelFont() { return quorvelRegularFontWithSize(15); }
  static QFont operationDetailTextLabelFont() { return quorvelRegularFontWithSize(15); }

  // The medium weight needs this toolkit version (rounded) or later.
  static constexpr double kMediumWeightVersion = 1404;
  // The medium font as it is on a toolkit of the given version.
  static QFont mediumFontForVersion(double size, double toolkitVersion);

 private:
  static QFont systemFont(double size, QFont::Weight weight);
};
