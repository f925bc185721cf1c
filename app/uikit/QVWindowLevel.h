// A window that stands above the application's other windows, as a panel's
// level keeps it above documents and dialogs. The stays-on-top hint asks the
// desktop's window manager for that; where none runs, the X server stacks
// windows in the order they come up (their native windows made, or raised),
// so a window of the application that comes up later would cover the panel.
// A window kept above is therefore raised again, once the code that brought
// the other one up has run its course, each time a window, dialog or tool
// window of the application gets a native window (at its first showing, or
// anew, as a window does when a web view first draws in it) or is raised.
// Menus, pop-ups, tool tips and windows that stay on top themselves keep
// their place. Main thread.
#pragma once

class QWidget;

namespace QVWindowLevel {

// Before the window first shows: sets its stays-on-top hint and keeps it
// above for as long as it lives.
void keepAbove(QWidget& window);

}  // namespace QVWindowLevel
