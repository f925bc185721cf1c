// The login window's pictures, drawn: the e-mail and key icons of its fields
// ("common_email_indicator", "common_key"), the carousel's arrows ("btn-fre",
// "btn-next") and its four page pictures ("scrollFirstPage.png" to
// "scrollFourthPage.png"). A null image for any other name. Also the
// window's close control. Main thread.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

class QVLoginImages {
 public:
  static QImage imageNamed(const QString& name);
  // The close control at normal and double density, for the window's own
  // close button (the window has no title bar).
  static QIcon closeIcon();
};
