/*
 * Keeps the hints asked for a window in a helper object that is its child, and writes them as X
 * properties from an event filter at each showing. The setters only record values, so one called
 * while the window is shown takes effect at its next showing.
 */
#include "app/uikit/QVWindowHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>

namespace {

constexpr uint32_t kEveryWorkspace = 0xFFFFFFFF;

// Waits for the server's answer and creates the atom if it is new. Without a reply the result is
// XCB_ATOM_NONE. The caller of xcb owns the reply, hence the free.
xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// Adds the state to the window's _NET_WM_STATE unless it is there: Qt
// keeps the states it does not set itself when it writes its own.
void AddState(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state) {
  const xcb_atom_t property = Atom(connection, "_NET_WM_STATE");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
  bool present = false;
  // A property that is not set comes back with format 0, so it counts as not present.
  if (reply && reply->format == 32) {
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    // The length is in bytes and an atom takes four: 12 bytes hold three states.
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) present = present || states[i] == state;
  }
  std::free(reply);
  if (!present) xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_ATOM, 32, 1, &state);
}

// The hints of one window, written at each showing, before Qt maps it.
class WindowHints final : public QObject {
 public:
  explicit WindowHints(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("QVWindowHints"));
    window.installEventFilter(this);
  }

  static WindowHints& of(QWidget& window) {
    // The class has no Q_OBJECT, so the type alone would match other QObject children; the object
    // name tells the helper apart. Finding it again lets both setters share one helper and one
    // filter.
    auto* hints = window.findChild<WindowHints*>(QStringLiteral("QVWindowHints"), Qt::FindDirectChildrenOnly);
    return hints ? *hints : *new WindowHints(window);
  }

  bool everyWorkspace = false;
  QMargins shadow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window's show event comes after its native window is made and
    // before it is mapped.
    if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous()) write();
    return false;
  }

 private:
  void write() {
    // The offscreen platform offers the X interface too, with no connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection() ||
        !window_.isWindow())
      return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(window_.winId());
    if (everyWorkspace) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_WM_DESKTOP"),
                          XCB_ATOM_CARDINAL, 32, 1, &kEveryWorkspace);
      AddState(connection, window, Atom(connection, "_NET_WM_STATE_STICKY"));
    }
    const xcb_atom_t extents = Atom(connection, "_GTK_FRAME_EXTENTS");
    // Zero margins delete the property, so a value written at an earlier showing does not linger.
    if (shadow.isNull()) {
      xcb_delete_property(connection, window, extents);
    } else {
      // The property's order is left, right, top, bottom, unlike QMargins' own: QMargins(10, 20,
      // 30, 40) is written as 10, 30, 20, 40.
      const uint32_t sides[] = {static_cast<uint32_t>(shadow.left()), static_cast<uint32_t>(shadow.right()),
                                static_cast<uint32_t>(shadow.top()), static_cast<uint32_t>(shadow.bottom())};
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, extents, XCB_ATOM_CARDINAL, 32, 4, sides);
    }
    // xcb buffers requests; the flush sends them now, ahead of the mapping.
    xcb_flush(connection);
  }

  QWidget& window_;
};

}  // namespace

void QVWindowHints::showOnEveryWorkspace(QWidget& window) {
  WindowHints::of(window).everyWorkspace = true;
}

void QVWindowHints::setShadowMargins(QWidget& window, const QMargins& margins) {
  WindowHints::of(window).shadow = margins;
}
