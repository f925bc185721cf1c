// The soft shadow a translucent frameless window draws itself around what it
// shows, in a margin of the window kept for it, where the desktop composes
// translucent windows over what lies below them: on an X display only while
// a compositing manager runs (there a translucent part shows black
// otherwise, so the window has no margin and no shadow), on other platforms
// always. The window manager is told the margin (QVWindowHints), so that it
// places and aligns the window by what it shows. Main thread.
#pragma once

#include <QtGlobal>

class QWidget;

namespace QVWindowShadow {

// The room the shadow takes on each side of a window's content: 0 where
// translucent windows are not composed.
int margin();
// Draws, under the window's children, the shadow of a content that fills
// the window less the margin on each side, rounded by radius; the window
// must have a translucent background.
void install(QWidget& window, int margin, qreal radius);

}  // namespace QVWindowShadow
