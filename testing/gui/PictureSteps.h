// What the picture programs share: a picture of the whole screen (so that a
// sheet or popup over a window is in it too), and steps run one after another,
// each given time to load and paint before the next.
#pragma once

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace qvpictures {

inline void SaveScreen(const QString& path) {
  const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
  std::printf("%s %s\n", picture.save(path) ? "saved" : "failed", path.toLocal8Bit().constData());
}

inline void RunSteps(std::vector<std::function<void()>> steps, int delayMs, size_t next = 0) {
  if (next >= steps.size()) return;
  QTimer::singleShot(delayMs, [steps = std::move(steps), delayMs, next]() mutable {
    steps[next]();
    RunSteps(std::move(steps), delayMs, next + 1);
  });
}

}  // namespace qvpictures
