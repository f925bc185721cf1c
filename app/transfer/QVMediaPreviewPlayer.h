// The upload file window's movie player: the media player view (play,
// pause, seek, save) behind the window's player seam. The view learns the
// movie's length only once the movie is ready; until then the length is read
// from the file. Main thread.
#pragma once

#include <QPointer>
#include <QString>

#include "app/transfer/QVMoviePlayer.h"

#include "app/record/QVMediaPlayerView.h"

class QVMediaPreviewPlayer final : public QVMoviePlayer {
 public:
  // The view is a child of parent; without a parent it is this player's.
  explicit QVMediaPreviewPlayer(QWidget* parent);
  ~QVMediaPreviewPlayer() override;

  QWidget* view() override;
  void openFile(const QString& path, int kind) override;
  void pause() override;
  double duration() const override;

  QVMediaPlayerView& playerView() const { return *view_; }

 private:
  QPointer<QVMediaPlayerView> view_;
  QString path_;
};
