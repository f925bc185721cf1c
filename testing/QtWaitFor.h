// Qt Test's waits with the tree's deadlines (see TestTime.h): the same
// defaults, times the time factor.
#pragma once

#include <QTest>

#include "testing/TestTime.h"

namespace qvtest {

// done() held within ms times the factor; events are processed meanwhile.
template <typename F>
bool QtWaitFor(F done, int ms = 5000) {
  return QTest::qWaitFor(done, ScaledMs(ms));
}

// A widget or a window, shown and exposed within ms times the factor.
template <typename W>
bool QtWaitForExposed(const W& window, int ms = 5000) {
  return QTest::qWaitForWindowExposed(window, ScaledMs(ms));
}

// A top-level widget shown, exposed and framed by the desktop's window
// manager within ms times the factor (each).
template <typename W>
bool QtShownFramed(W& window, int ms = 10000) {
  window.show();
  return QtWaitForExposed(&window, ms) &&
         QtWaitFor([&] { return window.frameGeometry().size() != window.geometry().size(); }, ms);
}

}  // namespace qvtest
