// The recording's and the player's named pictures, drawn: the recording
// bar's record button while recording ("pause") and paused ("restart", a red
// dot), its backgrounds ("record_control_bar" dark grey, "black_bar" black
// with a grey edge, both rounded), its stop button ("stop", a white square)
// and the player's save button ("media_download.png", a white arrow into a
// tray). Each image carries its name as the text "name". A null image for
// any other name. Main thread.
#pragma once

#include <QImage>
#include <QString>

class QVRecordImages {
 public:
  static QImage imageNamed(const QString& name);
  static QString nameOf(const QImage& image) { return image.text("name"); }
};
