// What lies under a full-display overlay where no compositing manager runs:
// there a translucent window shows black, not the screen below, so the
// overlay draws the screen as it was just before it opened. Main thread.
#pragma once

#include <QImage>
#include <QRect>

#include <functional>

class QWidget;

namespace QVScreenBackdrop {

// The screen's picture of frame (Qt global coordinates) when the application
// runs on an X display whose screen has no compositing manager; a null image
// otherwise (translucency works, or there is no screen to grab). Call before
// the overlay shows, or it grabs itself.
QImage grabUnlessComposited(const QRect& frame);

// Hides window through hide, then calls then once the screen shows what lay
// under it: without a compositing manager, once the windows it uncovered have
// drawn their parts of its frame anew (the server paints the background where
// none lies as the window goes), or after half a second when one of them
// never draws. A picture of the screen taken at once would still show the
// window's last picture there. Elsewhere then is called right after hide.
// Dropped when window is destroyed first.
void hideThen(QWidget& window, const std::function<void()>& hide, std::function<void()> then);

}  // namespace QVScreenBackdrop
