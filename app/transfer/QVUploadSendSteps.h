// The steps the upload windows and tasks share: the binder check with its
// alert, the slide up out of the top of the screen before a window closes
// and its uploads are queued, and saving a copy of an upload to a place the
// user chooses. Main thread.
#pragma once

#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QVBinder;
class QWidget;

class QVUploadSendSteps final {
 public:
  // Asks where to save a copy (proposing a name, on the window); chosen
  // hears the path, nothing when the user declines.
  using SavePlaceChooser = std::function<void(QWidget* window, const QString& proposedName,
                                              std::function<void(const QString& path)> chosen)>;
  // A save dialog as a sheet on the window.
  static void chooseSavePlaceInDialog(QWidget* window, const QString& proposedName,
                                      std::function<void(const QString& path)> chosen);
  // Replaces whatever lies at target by a copy of source; false (logged)
  // when it cannot.
  static bool saveCopy(const std::string& source, const std::string& target);

  // The organisation's word for a binder.
  static QString binderWord();
  // "Create a new <binder>": the new-binder button's and window's title.
  static QString newBinderTitle();
  // "Please select a <binder> you want to save!".
  static QString selectBinderMessage();
  // False, with the alert on window, when nothing is chosen.
  static bool requireBinders(QWidget* window, const std::vector<std::shared_ptr<QVBinder>>& binders);
  // The frame that keeps the window's left and size and puts its bottom on
  // the top of the screen.
  static QRect sentAwayFrame(const QRect& frame, const QRect& screen);
  // Slides the window there, then closes it and runs then (once).
  static void slideAway(QWidget* window, int milliseconds, std::function<void()> then);
};
