// The upload file window's movie player: the media player view (play,
// pause, seek, save) behind the window's player seam. The view learns the
// movie's length only once the movie is ready; until then the length is read
// from the file by the reader the owner gives. Main thread.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "app/record/QVMoviePlayer.h"

#include "app/record/QVMediaPlayerView.h"

class QVMediaPreviewPlayer final : public QVMoviePlayer {
 public:
  // Seconds of the movie in a file, 0 when unknown.
  using FileDuration = std::function<double(const QString& path)>;

  // The view is a child of parent; without a parent it is this player's.
  QVMediaPreviewPlayer(QWidget* parent, FileDuration fileDuration);
  ~QVMediaPreviewPlayer() override;

  QWidget* view() override;
  void openFile(const QString& path, int kind) override;
  void pause() override;
  double duration() const override;

  QVMediaPlayerView& playerView() const { return *view_; }

 private:
  QPointer<QVMediaPlayerView> view_;
  FileDuration fileDuration_;
  QString path_;
};
