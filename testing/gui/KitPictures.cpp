// Shows the kit's alert and modal overlay on a window and saves a picture of
// each into the folder given as the only argument (run by "capture" under an
// X server).
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVModalOverlayController.h"
#include "testing/gui/KitViewPictures.h"
#include "testing/gui/PictureSteps.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  QWidget window;
  window.setWindowTitle("Quorvel");
  window.resize(640, 420);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel("A window of the application"));
  window.show();

  QVModalOverlayController overlay;
  QTimer::singleShot(500, [&] {
    QVAlertBlocks* alert = QVAlertBlocks::showSheetModalForWindow(
        &window, "Do you want to end your meeting?", "Everyone in it leaves.", QVAlertBlocks::kWarning,
        {"End", "Cancel", "Later"}, nullptr);
    QTimer::singleShot(800, [&, alert] {
      qvpictures::SaveScreen(folder + "/alert.png");
      alert->done(0);
      auto* content = new QLabel("  Content of the overlay  ");
      content->setStyleSheet("background: white; padding: 40px;");
      overlay.presentViewController(content, &window, true, [&] {
        QTimer::singleShot(300, [&] {
          qvpictures::SaveScreen(folder + "/overlay.png");
          SaveViewPictures(folder, [&] { application.quit(); });
        });
      });
    });
  });
  return application.exec();
}
