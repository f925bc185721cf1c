// The pictures that stand in for people without one of their own, the
// online dot, and initials drawn as letters on a tinted circle. No state;
// each call draws a new image. Main thread (fonts).
#pragma once

#include <QImage>
#include <QString>

class QVAvatarImages {
 public:
  // "user_default_avatar", "owner_default_avatar" and
  // "presence_indicator_online"; a null image for any other name.
  static QImage imageNamed(const QString& name);
  // The text's letters in white on a circle of a colour that the text picks
  // (the same text, the same colour); null for an empty text or canvas.
  static QImage initialsImage(const QString& text, int canvasSize, double fontSize);
};
