// Brings a window the user asked for to the front: a minimised one is
// restored first (showing and raising alone leave it iconic on the desktop),
// then shown, raised and given the keyboard. Main thread.
#pragma once

class QWidget;

namespace QVWindowFront {

void bringForward(QWidget& window);

}  // namespace QVWindowFront
