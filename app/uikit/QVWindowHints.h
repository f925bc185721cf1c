// What a top-level window tells the desktop's window manager of itself
// beyond Qt's flags: that it shows on every workspace, staying where it is
// on the screen as the workspace changes, and how much room the shadow it
// draws itself takes around what it shows (which the window manager then
// leaves out of the window's place and edges, and a compositing manager
// draws no shadow of its own for). Given again before each mapping, as a
// window manager drops them when the window is withdrawn. On an X display
// only (the desktop's window-manager properties); elsewhere nothing.
// Main thread.
#pragma once

#include <QMargins>

class QWidget;

namespace QVWindowHints {

// _NET_WM_DESKTOP of all workspaces and the sticky _NET_WM_STATE.
void showOnEveryWorkspace(QWidget& window);
// _GTK_FRAME_EXTENTS; none for empty margins.
void setShadowMargins(QWidget& window, const QMargins& margins);

}  // namespace QVWindowHints
