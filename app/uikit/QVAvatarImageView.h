// One member's round picture inside a white two-point ring, with an online
// dot at the lower right of the circle. With showUserProfile set, the pointer
// leaving the view closes the profile popup that its user gave it. Main
// thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QWidget>

class QVAvatarImageView : public QWidget {
 public:
  explicit QVAvatarImageView(QWidget* parent = nullptr);

  // Top-down frames in a view of width w: the picture inside the ring, and
  // the online dot.
  static QRectF pictureFrame(double w);
  static QRectF presenceFrame(double w);

  // A file URL shows that file; any other URL "owner_default_avatar".
  // Nothing is fetched.
  void setPhotoFromUrl(const QUrl& url);
  void setPhotoFromImage(const QImage& image) { setAvatorImage(image); }
  void setAvatorImage(const QImage& image);
  const QImage& avatorImage() const { return avatorImage_; }
  // The dot shows exactly while online; until the first call it shows.
  void setOnline(bool online);
  bool online() const { return online_; }
  bool presenceVisible() const { return presenceVisible_; }
  void setHideBorder(bool hide);
  bool hideBorder() const { return hideBorder_; }
  void setShowUserProfile(bool show) { showUserProfile_ = show; }
  bool showUserProfile() const { return showUserProfile_; }
  // Kept for the view's users; the view does not read them.
  QString name;
  QString email;
  // Closed when the pointer leaves, while showUserProfile.
  QPointer<QWidget> profilePopover;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage avatorImage_;
  bool online_ = false;
  bool presenceVisible_ = true;
  bool hideBorder_ = false;
  bool showUserProfile_ = false;
};
