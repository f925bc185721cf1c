// A screen recording under an X server with the tone microphone, a picture
// of the screen at each stage saved into the folder given as the only
// argument (run by "capture"): the overlay with a chosen region and its
// "Start Record" bar, the recording bar armed (state 0) with the 3-2-1
// countdown, recording (state 1) and paused (state 2), the finished
// movie in the preview player with its bar, and the crop overlay: its
// selection, then the orange frame with the countdown.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVCropOverlayWindow.h"
#include "app/record/QVMediaPlayerView.h"
#include "app/record/QVRecordScreenManager.h"
#include "app/record/QVRecorderPlatform.h"
#include "testing/fakes/ToneMicrophone.h"
#include "testing/gui/PictureSteps.h"
#include "testing/gui/ScreenSelectionSteps.h"

using qvpictures::ColouredWindow;
using qvpictures::Send;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  // The movie is written here, outside the picture folder, and the directory is removed once the
  // player's picture is saved.
  const QString movies = QDir::temp().filePath("record-pictures");
  // The two windows overlap between x 420 and 600 and y 260 and 420. The region dragged below
  // takes in parts of both, so the recording has more than one colour.
  ColouredWindow(QRect(80, 60, 520, 360), QColor(70, 130, 180));
  ColouredWindow(QRect(420, 260, 460, 320), QColor(240, 200, 80));
  QVRecordScreenManager::Services services;
  std::string movie;
  // The finished movie's path arrives here and is kept for the player step; null is returned in
  // place of an upload window.
  services.uploadWindows = [&movie](const std::string& path, bool) {
    movie = path;
    return nullptr;
  };
  // Each recording gets a new session with a tone as its microphone, so no sound hardware is
  // needed.
  services.recorder = [] {
    return std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make(
        [] { return std::make_unique<qvtest::ToneMicrophone>(qvtest::ToneMicrophone::Mode::kPlay); }));
  };
  services.resourceTmpFolder = [movies] { return movies.toStdString(); };
  services.alert = [](const QString&, const QString&) {};
  QVRecordScreenManager manager(std::move(services));
  // Looked up on each call because the array is filled only by startRecordScreen; front on an
  // empty array is undefined, so the first step must come before any use.
  const auto controller = [&] { return manager.recordWindowControllerArray().front(); };
  QVCropOverlayWindow* crop = nullptr;

  qvpictures::RunSteps(
      {
          [&] { manager.startRecordScreen(); },
          [&] {
            QWidget* view = controller()->recordScreenView();
            // A whole drag from (150, 120) to (560, 400), which selects 410 by 280. The release
            // reports no button, as none is held after it.
            Send(view, QEvent::MouseButtonPress, QPoint(150, 120), Qt::LeftButton);
            Send(view, QEvent::MouseMove, QPoint(400, 300), Qt::LeftButton);
            Send(view, QEvent::MouseMove, QPoint(560, 400), Qt::LeftButton);
            Send(view, QEvent::MouseButtonRelease, QPoint(560, 400), Qt::NoButton);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/record-overlay.png");
            // Called after the picture because it replaces the "Start Record" stage with the
            // countdown. The picture of state 1 comes five steps later, 3.5 seconds at 700 ms
            // each, which leaves room for 3-2-1; the empty steps are there only to wait.
            controller()->recordToolbarViewControllerStartNote(*controller()->toolbarViewController());
          },
          [&] { qvpictures::SaveScreen(folder + "/record-countdown.png"); },
          [&] {},
          [&] {},
          [&] {},
          [&] { qvpictures::SaveScreen(folder + "/record-toolbar-1.png"); },
          [&] {
            controller()->toolbarWindowController()->recordButtonClick();
          },
          [&] {},
          [&] {
            qvpictures::SaveScreen(folder + "/record-toolbar-2.png");
            // The stop follows the picture of the paused state. The empty step after it gives the
            // recorder time to finish the file and report its path, which the player needs.
            controller()->toolbarWindowController()->stopButtonClick();
          },
          [&] {},
          [&] {
            auto* player = new QVMediaPlayerView(QRect(200, 150, 560, 400));
            player->setWindowFlag(Qt::FramelessWindowHint);
            // Detached before the file is opened, so the movie plays without an audio device.
            player->player().setAudioOutput(nullptr);
            player->show();
            player->openFile(QUrl::fromLocalFile(QString::fromStdString(movie)), 1);
          },
          [&] {},
          [&] {
            qvpictures::SaveScreen(folder + "/record-player.png");
            QDir(movies).removeRecursively();
            // The player was a local of an earlier step, so it is found among the top-level
            // windows. It is hidden to keep it out of the crop pictures.
            for (QWidget* window : QApplication::topLevelWidgets()) {
              if (dynamic_cast<QVMediaPlayerView*>(window)) window->hide();
            }
            const QRectF screen(QGuiApplication::primaryScreen()->geometry());
            crop = new QVCropOverlayWindow(screen);
            crop->setShowInteratorFrame(true);
            crop->showCropOverlayWithFrame(QRectF(160, 200, 480, 300));
          },
          [&] {},
          [&] {
            qvpictures::SaveScreen(folder + "/crop-overlay-selection.png");
            // Confirms the selection by the call the overlay's view would make. The rectangle is
            // dereferenced, so it relies on the frame set two steps before.
            crop->resizeableCropOverlayViewDidSelectedRect(*crop->cropOverlayView(), *crop->selectedRect());
            crop->showCircleDownCounter();
          },
          [&] {
            qvpictures::SaveScreen(folder + "/crop-overlay-frame.png");
            // The overlay has no owner here, so it is deleted by hand before the loop ends.
            delete crop;
            application.quit();
          },
      },
      700);
  return application.exec();
}
