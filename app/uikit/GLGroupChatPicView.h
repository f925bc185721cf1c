// The picture of a conversation: one to four round member pictures arranged
// by their number, each with its online dot. Fill it with reset, one
// addImage per member and updateLayout. The layout is computed without a
// window. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <vector>

class GLGroupChatPicView : public QWidget {
 public:
  // Where one member's picture goes, top-down.
  struct Placement {
    QRectF frame;
    double borderWidth = 0;
    // Pictures of depth 1 lie over those of depth 0.
    int depth = 0;
    QRectF presence;
  };

  explicit GLGroupChatPicView(QWidget* parent = nullptr);

  // The pictures of n members in a view of the size, at most four.
  static std::vector<Placement> layout(size_t count, const QSizeF& size, double borderWidth);
  // The online dot on the rim of a picture, lower right.
  static QRectF presenceFrame(const QRectF& picture, double borderWidth);

  // A member's picture, or "user_default_avatar" without one; the initials
  // are not used.
  void addImage(const QImage& image, const QString& initials, bool online);
  // A picture of the text's letters for the next member, offline; nothing
  // for an empty text.
  void addInitials(const QString& text);
  void reset();
  void updateLayout();
  // An opaque colour of a random hue, half to fully saturated and bright;
  // nothing of the application draws with it yet.
  static QColor randomColor();

  const std::vector<QImage>& images() const { return images_; }
  const std::vector<bool>& presences() const { return presences_; }
  // The placements of the last updateLayout.
  const std::vector<Placement>& placements() const { return placements_; }
  const QColor& borderColor() const { return borderColor_; }
  void setBorderColor(const QColor& color);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  uint64_t totalEntries() const { return totalEntries_; }
  uint64_t totalCount() const { return totalCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<QImage> images_;
  std::vector<bool> presences_;
  std::vector<Placement> placements_;
  QColor borderColor_ = Qt::transparent;
  double borderWidth_ = 0;
  uint64_t totalEntries_ = 0;
  uint64_t totalCount_ = 0;
};
