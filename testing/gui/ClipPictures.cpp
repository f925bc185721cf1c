// A screen clip under an X server, a picture of the screen at each stage
// saved into the folder given as the only argument (run by "capture"): the
// dimmed display before the pointer moves, the hole over a hovered window, a
// drawn selection with its handles, hint and toolbar, a selection too narrow
// for the hint, and the two-button clip bar.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

#include "app/clip/GKToolbarView.h"
#include "app/clip/QVClipScreenManager.h"
#include "testing/gui/PictureSteps.h"
#include "testing/gui/ScreenSelectionSteps.h"

namespace {

using qvpictures::ColouredWindow;
using qvpictures::Send;

class NoUploadWindow final : public QVImageUploadWindow {
 public:
  void setUploadImage(const QImage&) override {}
  void show() override {}
  bool isVisible() const override { return false; }
  void bringToFront() override {}
};

void Draw(QWidget* view, const QPoint& from, const QPoint& to) {
  Send(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
  Send(view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  Send(view, QEvent::MouseMove, to, Qt::LeftButton);
  Send(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  ColouredWindow(QRect(80, 60, 520, 360), QColor(70, 130, 180));
  ColouredWindow(QRect(420, 260, 460, 320), QColor(240, 200, 80));
  QVClipScreenManager manager([](const QImage&) { return std::make_unique<NoUploadWindow>(); });
  GKToolbarView* bar = nullptr;
  const auto view = [&] { return manager.clipWindowControllerArray().front()->clipView(); };

  qvpictures::RunSteps(
      {
          [&] { manager.startCapture(); },
          [&] {
            qvpictures::SaveScreen(folder + "/clip-dimmed.png");
            QCursor::setPos(200, 150);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/clip-hover.png");
            Draw(view(), QPoint(250, 200), QPoint(700, 520));
          },
          [&] {
            qvpictures::SaveScreen(folder + "/clip-selection.png");
            manager.reset();
            manager.startCapture();
            Draw(view(), QPoint(300, 300), QPoint(400, 420));
          },
          [&] {
            qvpictures::SaveScreen(folder + "/clip-narrow.png");
            manager.reset();
            bar = new GKToolbarView(QRect(300, 600, 268, 30));
            bar->setWindowFlag(Qt::FramelessWindowHint);
            bar->show();
          },
          [&] {
            qvpictures::SaveScreen(folder + "/clip-gktoolbar.png");
            application.quit();
          },
      },
      700);
  return application.exec();
}
