// What lies under a full-display overlay where no compositing manager runs:
// there a translucent window shows black, not the screen below, so the
// overlay draws the screen as it was just before it opened. Main thread.
#pragma once

#include <QImage>
#include <QRect>

namespace QVScreenBackdrop {

// The screen's picture of frame (Qt global coordinates) when the application
// runs on an X display whose screen has no compositing manager; a null image
// otherwise (translucency works, or there is no screen to grab). Call before
// the overlay shows, or it grabs itself.
QImage grabUnlessComposited(const QRect& frame);

}  // namespace QVScreenBackdrop
