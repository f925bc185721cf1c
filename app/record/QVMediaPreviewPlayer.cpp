/*
 * Wraps the media player view as a movie player and answers for the length from the file until the
 * view knows it.
 */
#include "app/record/QVMediaPreviewPlayer.h"

#include <utility>

#include "app/record/QVMediaPlayerView.h"

QVMediaPreviewPlayer::QVMediaPreviewPlayer(QWidget* parent, FileDuration fileDuration)
    : view_(new QVMediaPlayerView(parent ? parent->rect() : QRect(), parent)), fileDuration_(std::move(fileDuration)) {}

QVMediaPreviewPlayer::~QVMediaPreviewPlayer() {
  // A parent deletes its child view itself, and the QPointer is null if that has already happened.
  if (view_ && !view_->parent()) delete view_.data();
}

QWidget* QVMediaPreviewPlayer::view() { return view_; }

void QVMediaPreviewPlayer::openFile(const QString& path, int kind) {
  path_ = path;
  if (view_) view_->openFile(QUrl::fromLocalFile(path), static_cast<uint32_t>(kind));
}

void QVMediaPreviewPlayer::pause() {
  if (view_) view_->pause();
}

double QVMediaPreviewPlayer::duration() const {
  const double known = view_ ? view_->duration() : 0;
  // The reader runs on each call while the view reports 0; with no path it is not called.
  return known > 0 || path_.isEmpty() ? known : fileDuration_(path_);
}
