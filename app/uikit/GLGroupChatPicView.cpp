/*
 * Collects member pictures with their online flags, turns their number into square frames, and
 * paints each as a circle with an optional ring and dot. Adding only fills the lists; updateLayout
 * then computes the placements from the current widget size, and painting reads those stored
 * placements, pairing them with pictures and flags by index. A resize or a later addition
 * therefore shows only after another updateLayout.
 */
#include "app/uikit/GLGroupChatPicView.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>

#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVPresenceDot.h"

GLGroupChatPicView::GLGroupChatPicView(QWidget* parent) : QWidget(parent) {}

QRectF GLGroupChatPicView::presenceFrame(const QRectF& picture, double borderWidth) {
  const double w = picture.width(), h = picture.height();
  const double side = QVPresenceDot::side(w);
  const double out = QVPresenceDot::kRim * QVPresenceDot::kCos50;
  const QPointF centre = picture.center();
  // This point is the dot's top left corner, not its centre: a 40 wide picture at the origin
  // without a border gives about 31.57 for x and y.
  return QRectF(centre.x() + w * out - borderWidth, centre.y() + h * out - borderWidth, side, side);
}

std::vector<GLGroupChatPicView::Placement> GLGroupChatPicView::layout(size_t count, const QSizeF& size,
                                                                      double borderWidth) {
  const double w = size.width(), h = size.height();
  std::vector<Placement> placed;
  const auto place = [&](double x, double y, double side, double border = -1, int depth = 0) {
    Placement p;
    p.frame = QRectF(x, y, side, side);
    p.borderWidth = border < 0 ? borderWidth : border;
    p.depth = depth;
    p.presence = presenceFrame(p.frame, p.borderWidth);
    placed.push_back(p);
  };
  if (count == 1) {
    place(0, 0, std::floor(w));
  } else if (count == 2) {
    const double s = std::floor(0.7 * w);
    // The first member lies in front. In a 40 by 44 view both sides are 28, at (0, 16) and (12,
    // 0), so they overlap.
    place(0, h - s, s, borderWidth + 0.5, 1);
    // A border of 1 gives 1.5 in front and 0.5 here. A border of 0 gives -0.5, which place takes
    // as unset and replaces with 0.
    place(w - s, 0, s, borderWidth - 0.5, 0);
  } else if (count == 3) {
    const double s = std::floor(0.5 * w);
    place((w - s) / 2, 1.5, s);
    place(0, h - s - 1.5, s);
    place(w - s, h - s - 1.5, s);
  } else if (count >= 4) {
    const double s = std::floor(0.5 * w);
    place(0, 0, s);
    place(w - s, 0, s);
    place(0, h - s, s);
    place(w - s, h - s, s);
  }
  return placed;
}

void GLGroupChatPicView::addImage(const QImage& image, const QString&, bool online) {
  const QImage picture = image.isNull() ? QVAvatarImages::imageNamed("user_default_avatar") : image;
  if (!picture.isNull()) images_.push_back(picture);
  presences_.push_back(online);
}

void GLGroupChatPicView::addInitials(const QString& text) {
  const double w = width();
  const double canvas = totalCount_ == 0 ? std::floor(w) : totalCount_ == 1 ? std::floor(0.7 * w) : std::floor(0.5 * w);
  const double fontSize = text.size() == 1 ? 0.6 * canvas : 0.5 * canvas;
  const QImage picture = QVAvatarImages::initialsImage(text, int(canvas), fontSize);
  // Leaving before either push adds no picture and no flag.
  if (picture.isNull()) return;
  images_.push_back(picture);
  // Each picture keeps its own flag, so the members after it keep theirs.
  presences_.push_back(false);
}

QColor GLGroupChatPicView::randomColor() {
  QRandomGenerator& random = *QRandomGenerator::global();
  const double hue = (random.generate() % 256) / 256.0;
  const double saturation = 0.5 + (random.generate() % 128) / 256.0;
  // The largest step is 127, so the value ends at 0.5 + 127/256, about 0.996.
  const double brightness = 0.5 + (random.generate() % 128) / 256.0;
  return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation),
                          static_cast<float>(brightness));
}

void GLGroupChatPicView::reset() {
  totalEntries_ = 0;
  totalCount_ = 0;
  images_.clear();
  presences_.clear();
  // Placements go together with the pictures, since a repaint before the next updateLayout would
  // otherwise index emptied lists.
  placements_.clear();
  update();
}

void GLGroupChatPicView::updateLayout() {
  placements_ = layout(images_.size(), size(), borderWidth_);
  update();
}

void GLGroupChatPicView::setBorderColor(const QColor& color) {
  borderColor_ = color;
  update();
}

void GLGroupChatPicView::setBorderWidth(double width) {
  // The placements keep the widths they were computed with, so the new one is drawn only after
  // updateLayout.
  borderWidth_ = width;
  update();
}

void GLGroupChatPicView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QImage dot = QVAvatarImages::imageNamed("presence_indicator_online");
  // Two passes put depth 1 on top although it comes first in the list; its picture also covers
  // whatever it overlaps of the other's dot.
  for (const int depth : {0, 1}) {
    for (size_t i = 0; i < placements_.size(); ++i) {
      const Placement& p = placements_[i];
      if (p.depth != depth) continue;
      QPainterPath circle;
      circle.addEllipse(p.frame);
      painter.save();
      painter.setClipPath(circle);
      painter.drawImage(p.frame, images_[i]);
      // Lifts the circular clip, which would otherwise cut the dot at the rim.
      painter.restore();
      if (p.borderWidth > 0 && borderColor_.alpha() > 0) {
        painter.setPen(QPen(borderColor_, p.borderWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so insetting by half keeps the ring inside the frame.
        const double half = p.borderWidth / 2;
        painter.drawEllipse(p.frame.adjusted(half, half, -half, -half));
      }
      if (presences_[i]) painter.drawImage(p.presence, dot);
    }
  }
}
