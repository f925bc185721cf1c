#include "app/clip/GKToolbarView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVButton.h"

namespace {

// The dark rounded button face ("black_button").
QIcon BlackButton(const QSize& size) {
  QPixmap face(size);
  face.fill(Qt::transparent);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), size), 4, 4);
  painter.fillPath(path, QColor(20, 20, 22, 220));
  return QIcon(face);
}

QVButton* ImageButton(QWidget* parent, const char* title, const QRect& frame) {
  auto* button = new QVButton(parent);
  button->setText(QVLocalizedText(title));
  button->setTextColor(Qt::white);
  button->setFlat(true);
  button->setIcon(BlackButton(frame.size()));
  button->setIconSize(frame.size());
  button->setGeometry(frame);
  return button;
}

// A frame given with its origin at the bottom-left, in a parent of that height.
QRect FromBottom(int x, int y, int width, int height, int parentHeight) {
  return QRect(x, parentHeight - y - height, width, height);
}

}  // namespace

GKToolbarView::GKToolbarView(const QRect& frame, QWidget* parent) : QWidget(parent), madeSize_(frame.size()) {
  setGeometry(frame);
  areaFrame_ = FromBottom(0, 0, 129, 30, frame.height());
  fullFrame_ = FromBottom(139, 0, 129, 30, frame.height());
  clipAreaButton_ = ImageButton(this, "Clip Screen Area", areaFrame_);
  clipFullButton_ = ImageButton(this, "Clip Full Screen", fullFrame_);
}

void GKToolbarView::resizeEvent(QResizeEvent*) {
  // Flexible left and bottom margins: fixed to the right and top edges.
  const QPoint shift(width() - madeSize_.width(), 0);
  clipAreaButton_->move(areaFrame_.topLeft() + shift);
  clipFullButton_->move(fullFrame_.topLeft() + shift);
}
