// What the upload file window uses of a movie player: its view, opening a
// movie file, pausing, and the movie's length. The media preview player
// fills it; until then a still of the first frame stands in. Main thread.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

class QVMoviePlayer {
 public:
  // The kind of media openFile is given for a movie.
  static constexpr int kMovieKind = 1;

  virtual ~QVMoviePlayer() = default;
  virtual QWidget* view() = 0;
  virtual void openFile(const QString& path, int kind) = 0;
  virtual void pause() = 0;
  // Seconds; 0 until a movie is open.
  virtual double duration() const = 0;
};

using QVMoviePlayerFactory = std::function<std::unique_ptr<QVMoviePlayer>(QWidget* parent)>;
