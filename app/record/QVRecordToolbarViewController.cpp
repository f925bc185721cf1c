#include "app/record/QVRecordToolbarViewController.h"

#include <QCoreApplication>
#include <QHBoxLayout>

#include "base/QvTracerClient.h"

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
  QObject::connect(startNoteButton_, &QPushButton::clicked, view_, [this] { startNoteButtonClick(); });
}

QVRecordToolbarViewController::~QVRecordToolbarViewController() {
  QV_LOG_INFO("start toolbar released");
  if (view_ && !view_->parent()) delete view_;
}

void QVRecordToolbarViewController::startNoteButtonClick() {
  if (delegate_) delegate_->recordToolbarViewControllerStartNote(*this);
}
