// The icons of the application's tool bars (the web window's, the popup's top
// bar): the desktop's icon theme where it has one for the action, else our
// own drawing of it, so that the buttons show what they do even where no icon
// theme is installed. Main thread.
#pragma once

#include <QIcon>

class QVToolbarIcons {
 public:
  enum class Kind { kUpload, kRecord, kClip, kRefresh, kSearch, kOptions };

  static QIcon icon(Kind kind);
  // The theme's name for the action's icon.
  static const char* themeName(Kind kind);
  // Our own drawing, at every size a toolbar asks for.
  static QIcon drawn(Kind kind);
};
