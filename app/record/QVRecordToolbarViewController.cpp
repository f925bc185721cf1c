/*
 * Builds the start button with its mark and passes a click on to the delegate. The view is created
 * without a parent and normally adopted by the overlay, so who deletes it depends on whether that
 * has happened.
 */
#include "app/record/QVRecordToolbarViewController.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>

#include "base/QvTracerClient.h"

namespace {

constexpr int kMarkSize = 10;
constexpr int kMarkInset = 11;

}  // namespace

QImage QVRecordToolbarViewController::recordingMark() {
  QImage mark(kMarkSize, kMarkSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the corners around the dot must be cleared.
  mark.fill(Qt::transparent);
  QPainter painter(&mark);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  // Spans 0.5 to 9.5, leaving half a pixel on each side for the smoothed edge.
  painter.drawEllipse(QRectF(0.5, 0.5, kMarkSize - 1, kMarkSize - 1));
  return mark;
}

QVRecordToolbarViewController::QVRecordToolbarViewController(QVRecordToolbarViewControllerDelegate* delegate)
    : delegate_(delegate), view_(new QWidget) {
  view_->setFixedSize(120, 36);
  auto* layout = new QHBoxLayout(view_);
  layout->setContentsMargins(0, 0, 0, 0);
  startNoteButton_ = new QVButton(view_);
  startNoteButton_->setText(QCoreApplication::translate("QVRecordToolbarViewController", "Start Record"));
  startNoteButton_->setTextColor(Qt::white);
  startNoteButton_->setTexteEdgeInsets(QVEdgeInsets{1, 5, 0, 0});
  startNoteButton_->setStyleSheet("background-color: rgb(201, 51, 20); border-radius: 4px;");
  startNoteButton_->setFixedSize(120, 36);
  layout->addWidget(startNoteButton_);
  startNoteTextField_ = new QLabel(view_);
  startNoteTextField_->setPixmap(QPixmap::fromImage(recordingMark()));
  startNoteTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centred in height: (36 - 10) / 2 = 13.
  startNoteTextField_->setGeometry(kMarkInset, (36 - kMarkSize) / 2, kMarkSize, kMarkSize);
  startNoteTextField_->raise();
  QObject::connect(startNoteButton_, &QPushButton::clicked, view_, [this] { startNoteButtonClick(); });
}

// A view with a parent is left to that parent; the QPointer is null if the parent has already
// deleted it.
QVRecordToolbarViewController::~QVRecordToolbarViewController() {
  QV_LOG_INFO("start toolbar released");
  if (view_ && !view_->parent()) delete view_;
}

void QVRecordToolbarViewController::startNoteButtonClick() {
  if (delegate_) delegate_->recordToolbarViewControllerStartNote(*this);
}
