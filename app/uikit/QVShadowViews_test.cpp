// test-label: gui
// The shadow bands, the scroll area that keeps their margins, and the strip
// of pages, on the offscreen Qt platform.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/uikit/ITShadowScrollView.h"
#include "app/uikit/QVScrollImageView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVShadowViews_test"));

QImage PaintOn(QWidget& widget, const QColor& background) {
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(background);
  widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

TEST(QVShadowBands, AlphaGrowsWithTheMargin) {
  struct Case {
    float opacity, fade, margin, alpha;
  };
  const Case cases[] = {{1, 10, 4, 0.4f},   {1, 10, 10, 1},     {1, 10, 25, 1},     {1, 10, 0, 0},
                        {0.5, 10, 4, 0.2f}, {1, 10, -3, -0.3f}, {0.8f, 20, 5, 0.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.opacity) + " " + std::to_string(c.fade) + " " + std::to_string(c.margin));
    EXPECT_FLOAT_EQ(ITShadowView::bandAlpha(c.opacity, c.fade, c.margin), c.alpha);
  }
}

TEST(QVShadowBands, BandsOnTheirEdges) {
  ITShadowView view;
  view.resize(100, 60);
  EXPECT_EQ(view.shadowHeight(), 15);
  EXPECT_EQ(view.bandColor(), QColor(Qt::white));
  // Unset colour: white bands, strong at the edge, gone by the band's end.
  view.setTopMargin(20);
  view.setBottomMargin(20);
  QImage image = PaintOn(view, Qt::black);
  EXPECT_GT(qRed(image.pixel(50, 0)), 230);
  EXPECT_GT(qRed(image.pixel(50, 59)), 230);
  EXPECT_EQ(image.pixel(50, 30), qRgb(0, 0, 0));
  EXPECT_LT(qRed(image.pixel(50, 14)), 30);
  // A black band at 0.4: 4 points scrolled; no bottom band at a margin of 0.
  view.setShadowBorderColor(QColor(Qt::black));
  view.setTopMargin(4);
  view.setBottomMargin(0);
  image = PaintOn(view, Qt::white);
  EXPECT_NEAR(qRed(image.pixel(50, 0)), 255 * 0.6, 4);
  EXPECT_EQ(image.pixel(50, 59), qRgb(255, 255, 255));
  view.setBottomMargin(30);
  view.setHidenBottomShadow(true);
  image = PaintOn(view, Qt::white);
  EXPECT_EQ(image.pixel(50, 59), qRgb(255, 255, 255));
  EXPECT_LT(qRed(image.pixel(50, 0)), 200);
  view.setHidenTopShadow(true);
  EXPECT_EQ(PaintOn(view, Qt::white).pixel(50, 0), qRgb(255, 255, 255));
}

TEST(QVShadowBands, NoBackgroundUnderAStyleSheet) {
  QWidget parent;
  parent.resize(100, 60);
  parent.setStyleSheet("background: red;");
  auto* view = new ITShadowView(&parent);
  view->setGeometry(parent.rect());
  parent.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&parent));
  EXPECT_EQ(PaintOn(*view, Qt::blue).pixel(50, 30), qRgb(0, 0, 255));
}

struct ScrolledList {
  ScrolledList() {
    scroll.resize(200, 300);
    scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new QWidget;
    document->setFixedSize(180, 500);
    button = new QPushButton("Row", document);
    button->setGeometry(10, 160, 100, 30);
    scroll.setWidget(document);
    scroll.show();
    EXPECT_TRUE(qvtest::QtWaitForExposed(&scroll));
  }
  ITShadowScrollView scroll;
  QPushButton* button;
};

TEST(QVShadowScroll, MarginsFollowTheScrolling) {
  ScrolledList list;
  ITShadowView* shadow = list.scroll.shadowView();
  EXPECT_EQ(shadow->geometry(), list.scroll.viewport()->geometry());
  EXPECT_EQ(shadow->topMargin(), 0);
  EXPECT_EQ(shadow->bottomMargin(), 200);
  list.scroll.verticalScrollBar()->setValue(150);
  EXPECT_EQ(shadow->topMargin(), 150);
  EXPECT_EQ(shadow->bottomMargin(), 50);
  list.scroll.verticalScrollBar()->setValue(200);
  EXPECT_EQ(shadow->bottomMargin(), 0);
  list.scroll.resize(200, 400);  // a taller view shows more
  EXPECT_EQ(shadow->geometry(), list.scroll.viewport()->geometry());
  EXPECT_EQ(shadow->topMargin(), 100);
  EXPECT_EQ(shadow->bottomMargin(), 0);
}

TEST(QVShadowScroll, ClicksReachTheContent) {
  ScrolledList list;
  int clicks = 0;
  QObject::connect(list.button, &QPushButton::clicked, &list.scroll, [&] { ++clicks; });
  list.scroll.verticalScrollBar()->setValue(155);  // the button now lies under the top band
  const QPoint at = list.button->mapTo(&list.scroll, QPoint(50, 2));
  ASSERT_LT(at.y(), 15);
  QTest::mouseClick(list.scroll.windowHandle(), Qt::LeftButton, {}, at);
  EXPECT_EQ(clicks, 1);
}

// The toolkit's rectangle given from the bottom of a strip this high.
QRectF FromBottom(double x, double y, double width, double height, double stripHeight) {
  return QRectF(x, stripHeight - y - height, width, height);
}

TEST(QVScrollImages, FourPagesAcross) {
  const QStringList titles{"Binders", "Meet", "Chat", "Sign"};
  const QStringList descriptions{"a", "b", "c", "d"};
  QVScrollImageView strip(QRect(0, 0, 1320, 440), QList<QImage>(4), titles, descriptions);
  const auto labels = strip.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 12);
  // The texts keep the usual heights unless their lines need more here.
  const int titleHeight = std::max(25, labels[1]->heightForWidth(330));
  const int descriptionHeight = std::max(60, labels[2]->heightForWidth(330));
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    const double x = page * 330;
    const QVScrollImageView::PageFrames frames = QVScrollImageView::pageFrames(QSizeF(1320, 440), page);
    EXPECT_EQ(frames.image, FromBottom(x, 95, 330, 345, 440));
    EXPECT_EQ(frames.title, FromBottom(x, 70, 330, 25, 440));
    EXPECT_EQ(frames.description, FromBottom(x, 10, 330, 60, 440));
    const QVScrollImageView::PageFrames laidOut =
        QVScrollImageView::pageFrames(QSizeF(1320, 440), page, titleHeight, descriptionHeight);
    EXPECT_EQ(labels[page * 3]->geometry(), laidOut.image.toRect());
    EXPECT_EQ(labels[page * 3 + 1]->text(), titles[page]);
    EXPECT_EQ(labels[page * 3 + 1]->geometry(), laidOut.title.toRect());
    EXPECT_EQ(labels[page * 3 + 2]->geometry(), laidOut.description.toRect());
    EXPECT_EQ(labels[page * 3 + 2]->text(), descriptions[page]);
    EXPECT_EQ(labels[page * 3 + 2]->font().pointSizeF(), 15);
  }
  EXPECT_EQ(labels[1]->font().pointSizeF(), 18);
}

// A description of four lines takes its room from the pictures of every page,
// which stay level; the titles keep theirs.
TEST(QVScrollImages, LongTextsTakeRoomFromThePictures) {
  const QString longText = "Enterprise class solution with bank grade security available as a white-label, "
                           "private cloud or on-premise.";
  QVScrollImageView strip(QRect(0, 0, 1320, 440), QList<QImage>(2), {"One", "Two"}, {"Short", longText});
  const auto labels = strip.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 6);
  const int needed = labels[5]->heightForWidth(330);
  ASSERT_GT(needed, 60);
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    const QRect description = labels[page * 3 + 2]->geometry();
    EXPECT_EQ(description.height(), needed);
    EXPECT_EQ(description.bottom() + 1, 440 - 10);
    EXPECT_EQ(labels[page * 3 + 1]->geometry().bottom() + 1, description.top());
    EXPECT_EQ(labels[page * 3]->geometry().height(), labels[page * 3 + 1]->geometry().top());
  }
}

TEST(QVScrollImages, EmptyAndShortLists) {
  QVScrollImageView empty(QRect(0, 0, 400, 200), {}, {"unused"}, {});
  EXPECT_TRUE(empty.findChildren<QWidget*>().isEmpty());
  // Fewer titles than pictures: the pages without one show none.
  QVScrollImageView shortTitles(QRect(0, 0, 400, 200), QList<QImage>(2), {"One"}, {});
  const auto labels = shortTitles.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 6);
  EXPECT_EQ(labels[4]->text(), "");
  EXPECT_EQ(labels[5]->text(), "");
}

}  // namespace
