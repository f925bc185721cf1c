// Shows the kit's sectioned table, shadow list, progress views and page strip
// on one window and saves a picture of it, "lists.png", into the folder given
// as the only argument (run by "capture" under an X server).
#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/uikit/ITShadowScrollView.h"
#include "app/uikit/QVProgressBarView.h"
#include "app/uikit/QVProgressCoverView.h"
#include "app/uikit/QVScrollImageView.h"
#include "app/uikit/QVSectionTableView.h"
#include "app/uikit/QVSectionTableViewDataSource.h"
#include "app/uikit/QVSectionTableViewDelegate.h"
#include "app/uikit/QVTableRowView.h"
#include "app/uikit/RadialProgressOverlayView.h"
#include "testing/gui/PictureSteps.h"

namespace {

// Contacts and binders of a search, the second section collapsed after
// the picture's first row.
class SearchSections final : public QVSectionTableViewDataSource, public QVSectionTableViewDelegate {
 public:
  int64_t numberOfSectionsInTableView(QVSectionTableView&) override { return 3; }
  int64_t tableViewNumberOfRowsInSection(QVSectionTableView&, int64_t section) override {
    return 3 - section;
  }
  bool tableViewIsExpandInSection(QVSectionTableView&, int64_t section) override { return section != 2; }
  QWidget* tableViewViewForSection(QVSectionTableView&, int64_t section) override {
    auto* header = new QLabel(QStringList{"  Contacts", "  Binders", "  Files (collapsed)"}.at(section));
    header->setStyleSheet("font-weight: bold; background: #eeeeee;");
    return header;
  }
  QWidget* tableViewViewForRowInSection(QVSectionTableView&, int64_t row, int64_t section) override {
    return new QLabel(QString("    Entry %1 of section %2").arg(row + 1).arg(section + 1));
  }
  QVTableRowView* tableViewRowViewForRowInSection(QVSectionTableView&, int64_t, int64_t) override {
    auto* row = new QVTableRowView;
    row->setGridColor(QColor(210, 210, 210));
    return row;
  }
  double tableViewHeightOfRowInSection(QVSectionTableView&, int64_t, int64_t) override { return 28; }
  double tableViewHeightForHeaderInSection(QVSectionTableView&, int64_t) override { return 24; }
};

// A picture of a page of the strip, made here and saved beside the PNGs.
QString PagePicture(const QString& folder, int page) {
  QPixmap picture(200, 160);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 200, 160);
  gradient.setColorAt(0, QColor::fromHsv(page * 70, 120, 230));
  gradient.setColorAt(1, QColor::fromHsv(page * 70 + 30, 200, 160));
  painter.fillRect(picture.rect(), gradient);
  painter.setPen(Qt::white);
  painter.setFont(QFont("Sans", 40, QFont::Bold));
  painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(page + 1));
  painter.end();
  const QString path = folder + QString("/page%1.png").arg(page + 1);
  picture.save(path);
  return path;
}

// Fills the widget with the colour (a style sheet would reach its children).
void Fill(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// A tall list of lines in a shadow scroll view, scrolled part of the way.
ITShadowScrollView* ShadowList(QWidget* parent) {
  auto* scroll = new ITShadowScrollView(parent);
  scroll->shadowView()->setShadowBorderColor(QColor(Qt::black));
  scroll->shadowView()->setShadowOpacity(0.35f);
  auto* list = new QWidget;
  auto* layout = new QVBoxLayout(list);
  for (int line = 1; line <= 30; ++line) layout->addWidget(new QLabel(QString("Binder %1").arg(line)));
  scroll->setWidget(list);
  list->adjustSize();
  Fill(list, Qt::white);
  return scroll;
}

// The kit's views, each in its own part of one window: a sectioned table, a
// shadow list, the progress cover and bar, the radial overlay at 0.25 and the
// page strip.
void ShowViews(const QString& folder, QApplication& application) {
  static SearchSections sections;
  auto* window = new QWidget;
  window->setWindowTitle("Kit views");
  window->setGeometry(0, 0, 1000, 740);
  auto* table = new QVSectionTableView(window);
  table->setGeometry(10, 10, 300, 300);
  table->setSectionDataSource(&sections);
  table->setSectionDelegate(&sections);
  table->reloadAllData();
  table->selectRowAtIndexPath({0, 1});
  auto* scroll = ShadowList(window);
  scroll->setGeometry(330, 10, 200, 300);
  auto* covered = new QLabel("  Content under the cover, out of reach", window);
  covered->setGeometry(550, 10, 430, 140);
  Fill(covered, QColor(0xcf, 0xe3, 0xf5));
  (new QVProgressCoverView(covered->rect(), QString()))->startAnimationForView(covered);
  auto* coveredWithMessage = new QLabel("  Content under a cover with a message", window);
  coveredWithMessage->setGeometry(550, 160, 430, 100);
  Fill(coveredWithMessage, QColor(0xcf, 0xe3, 0xf5));
  (new QVProgressCoverView(coveredWithMessage->rect(), "Starting the agent"))
      ->startAnimationForView(coveredWithMessage);
  auto* bar = new QVProgressBarView(window);
  bar->setGeometry(550, 280, 430, 8);
  bar->setProgress(0.4);
  auto* picture = new QLabel(window);
  picture->setGeometry(550, 300, 140, 140);
  picture->setPixmap(QPixmap(PagePicture(folder, 3)).scaled(140, 140));
  auto* overlay = new RadialProgressOverlayView(picture);
  overlay->setGeometry(picture->rect());
  overlay->setProgress(0.25);
  auto* strip = new QVScrollImageView(
      QRect(10, 460, 980, 270),
      {QImage(PagePicture(folder, 0)), QImage(PagePicture(folder, 1)), QImage(PagePicture(folder, 2))},
      {"Binders", "Meetings", "Chats"},
      {"Everything of a project in one place", "Meet with anyone, anywhere", "Talk it through"}, window);
  Fill(strip, Qt::white);
  window->show();
  QTimer::singleShot(500, [=, &application] {
    scroll->verticalScrollBar()->setValue(120);
    QTimer::singleShot(300, [=, &application] {
      qvpictures::SaveScreen(folder + "/lists.png");
      application.quit();
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  ShowViews(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("."), application);
  return application.exec();
}
