// The popup's pictures, drawn: the search results' stand-ins ("search_chat",
// "search_webpage", "search_note", "search_page", with or without ".png"),
// the expand states of a binder or a section ("search_expand",
// "search_collapse"), a binder without a cover ("homedefaultthumbimage"),
// the timeline bar's buttons ("upload", "screencut", "record", "meet", each
// also as "<name>_mouseover" for tinting) and the strip above that bar
// ("bottom_bar__attach_bg").
// The people stand-ins are QVAvatarImages'. Each image carries its name as
// the text "name", so a view can be asked which picture it shows. A null
// image for any other name. Main thread.
#pragma once

#include <QImage>
#include <QString>

class QVPopupImages {
 public:
  static QImage imageNamed(const QString& name);
  // The name an image of imageNamed carries; empty for any other image.
  static QString nameOf(const QImage& image) { return image.text("name"); }
  // The image read from a file, null for an empty path or an unreadable file.
  static QImage imageFromPath(const std::string& path);
  // What a screen reader says of a button showing an expand state's image:
  // the change a click makes.
  static QString expandButtonName(const QString& image);
};
