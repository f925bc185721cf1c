// The kit's buttons, text fields, pictures and badges on one window, saved as
// "views.png" (called by KitPictures under an X server).
#include "testing/gui/KitViewPictures.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/KBTextField.h"
#include "app/uikit/QVAvatarImageView.h"
#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVButton.h"
#include "app/uikit/QVCoverImageView.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVImageExtension.h"
#include "app/uikit/QVMultilineTruncate.h"
#include "app/uikit/QVStretchableImage.h"
#include "app/uikit/QVTextField.h"
#include "testing/gui/PictureSteps.h"

namespace {

// A QImage made from a size holds undefined pixels, so the fill has to cover it before anyone
// reads it. Premultiplied ARGB is the form QPainter draws on fastest, which suits the callers that
// paint a band or a square over the result.
QImage Solid(const QColor& color, const QSize& size = QSize(64, 64)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

QLabel* Picture(const QImage& image) {
  auto* label = new QLabel;
  label->setPixmap(QPixmap::fromImage(image));
  return label;
}

// The members argument must stay between 0 and 4, because the loop indexes a table of four
// colours. The group is returned without a parent and belongs to whichever layout takes it.
GLGroupChatPicView* Group(int members) {
  const QColor colors[] = {QColor(0xE5, 0x39, 0x35), QColor(0x1E, 0x88, 0xE5), QColor(0x43, 0xA0, 0x47),
                           QColor(0xFB, 0x8C, 0x00)};
  auto* group = new GLGroupChatPicView;
  group->setFixedSize(48, 48);
  group->setBorderColor(Qt::white);
  group->setBorderWidth(1);
  // The fourth member gets a null image instead of its colour, so the group of four also shows how
  // the view draws a member without a picture. The last argument alternates true, false, true,
  // false.
  for (int i = 0; i < members; ++i) group->addImage(i == 3 ? QImage() : Solid(colors[i]), "", i % 2 == 0);
  return group;
}

}  // namespace

// Returns as soon as the window is shown; the picture is taken about a second later from two
// nested timers, and done runs after it. The caller must therefore keep the event loop running and
// must not expect the file on return.
void SaveViewPictures(const QString& folder, std::function<void()> done) {
  auto* window = new QWidget;
  window->setWindowTitle("Quorvel kit views");
  // Only the Window role is replaced, so the background stays white even when SetUpLook has given
  // the application the dark palette.
  QPalette white = window->palette();
  white.setColor(QPalette::Window, Qt::white);
  window->setPalette(white);
  window->setAutoFillBackground(true);
  window->resize(720, 400);
  auto* grid = new QGridLayout(window);

  auto* plain = new QVButton;
  plain->setText("Inset title");
  plain->setTextColor(QColor(0x25, 0x91, 0xD6));
  plain->setTexteEdgeInsets({0, 20, 0, 0});
  grid->addWidget(plain, 0, 0);
  auto* accept = QVCursorButton::customButtonWithTitle("Accept", window, [] {});
  accept->setFixedSize(120, 32);
  grid->addWidget(accept, 0, 1);
  auto* dismiss = QVCursorButton::customButtonWithTitle("Dismiss", window, [] {});
  dismiss->setFixedSize(120, 32);
  dismiss->setActive(false);
  grid->addWidget(dismiss, 0, 2);
  grid->addWidget(QVCursorButton::linkStyleButtonWithTitle("Learn more", window, [] {}), 0, 3);

  auto* rounded = new KBTextField;
  rounded->setPlaceholderText("Rounded field");
  grid->addWidget(rounded, 1, 0);
  auto* secret = new KBTextField;
  secret->setEchoMode(QLineEdit::Password);
  secret->setText("secret");
  grid->addWidget(secret, 1, 1);
  auto* underlined = new QVTextField;
  underlined->setText("Editing: the blue line");
  grid->addWidget(underlined, 1, 2);
  auto* idle = new QVTextField;
  idle->setText("Not editing");
  grid->addWidget(idle, 1, 3);

  // The groups are kept because their layout is renewed in the timer below, once the grid has
  // given them their places.
  std::vector<GLGroupChatPicView*> groups;
  for (int members = 1; members <= 4; ++members) {
    groups.push_back(Group(members));
    grid->addWidget(groups.back(), 2, members - 1, Qt::AlignLeft);
  }
  auto* avatar = new QVAvatarImageView;
  avatar->setFixedSize(48, 48);
  avatar->setPhotoFromImage(QVAvatarImages::imageNamed("owner_default_avatar"));
  avatar->setOnline(true);
  grid->addWidget(avatar, 3, 0, Qt::AlignLeft);
  auto* offline = new QVAvatarImageView;
  offline->setFixedSize(48, 48);
  offline->setPhotoFromImage(Solid(QColor(0x8E, 0x24, 0xAA)));
  offline->setOnline(false);
  grid->addWidget(offline, 3, 1, Qt::AlignLeft);
  auto* cover = new QVCoverImageView;
  cover->setFixedSize(96, 48);
  QImage stripes = Solid(QColor(0x26, 0xA6, 0x9A), QSize(200, 60));
  // The temporary painter ends with this statement, so the image is free to be read on the next
  // line. The band runs from 80 to 119 of 200 pixels, which leaves 80 on both sides and makes any
  // cropping off centre easy to see.
  QPainter(&stripes).fillRect(80, 0, 40, 60, QColor(0xFF, 0xCA, 0x28));
  cover->showCoverImage(stripes);
  grid->addWidget(cover, 3, 2, Qt::AlignLeft);
  auto* badges = new QWidget;
  auto* badgeRow = new QHBoxLayout(badges);
  for (const char* text : {"7", "999", "1000"}) {
    auto* badge = new QVBadgeImageView;
    badge->setText(text);
    // The size is fixed after the text is set, so the hint is asked for with the badge's own text
    // in place.
    badge->setFixedSize(badge->sizeHint());
    badgeRow->addWidget(badge);
  }
  grid->addWidget(badges, 3, 3, Qt::AlignLeft);

  // The white square starts at 8 and is 14 wide, leaving a border of 8 on every side (8 + 14 + 8 =
  // 30). The insets passed below are the same 8, so a border that changes width shows up in the
  // picture.
  QImage frame = Solid(QColor(0x90, 0xCA, 0xF9), QSize(30, 30));
  QPainter(&frame).fillRect(8, 8, 14, 14, Qt::white);
  grid->addWidget(Picture(QVStretchableImage::stretchableImageWithSize(frame, {120, 48}, {8, 8, 8, 8})), 4, 0);
  grid->addWidget(Picture(QVImageExtension::maskImageNamed(QVAvatarImages::imageNamed("user_default_avatar"),
                                                           QColor(0xE5, 0x39, 0x35))),
                  4, 1);
  grid->addWidget(Picture(QVImageExtension::imageWithBlurRadius(stripes.scaled(120, 40), 3)), 5, 0);
  auto* caption = new QLabel("A binder about the quarterly planning of the northern region's sales and staff");
  // The fixed width is far too narrow for the sentence on one line, which gives the truncation in
  // the timer something to wrap.
  caption->setFixedWidth(150);
  grid->addWidget(caption, 4, 2, 1, 2);

  window->show();
  // The lambdas copy what they use, since this function has returned by the time they run; the
  // folder is copied too, although it came in by reference. With the window as context, neither
  // timer fires once the window is gone.
  QTimer::singleShot(400, window, [=] {
    for (GLGroupChatPicView* group : groups) group->updateLayout();
    QVMultilineTruncate::wrappedToMiddleMultiline(*caption);
    // The window is activated first because a field takes the keyboard focus only in the active
    // window. The other field of the same type stays without focus, so one picture holds both
    // states.
    window->activateWindow();
    underlined->setFocus();
    QTimer::singleShot(600, window, [=] {
      qvpictures::SaveScreen(folder + "/views.png");
      // Deletion waits for the event loop, so the window is still alive while this callback
      // finishes and done runs.
      window->deleteLater();
      done();
    });
  });
}
