/*
 * Builds the ring window, animates it and passes the user's answer on. The constructor subscribes
 * to the join status, fills the widgets from the caller lookup and starts the sound; from then on
 * a looping animation drives repaints, and status reports show the window or fade it out. Closing
 * only hides the window, so the same object can be shown again. An answer stops the sound and
 * disables both buttons, but the window itself stays up until its delegate or a status report
 * acts.
 */
#include "app/meet/QVMeetRingWindowController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVAvatarImageView.h"
#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVWindowCancel.h"
#include "app/uikit/QVWindowDrag.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kAvatarSize = 96;
constexpr int kRingInset = 4;

// A meeting's picture: a camera in white on the meeting colour.
QImage RingCallImage() {
  QImage image(kAvatarSize * 2, kAvatarSize * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QVColorExtension::quorvelMeetBaseColor());
  painter.drawEllipse(image.rect());
  painter.setBrush(QVColorExtension::quorvelWhiteColor());
  // The camera is laid out on a 16 by 16 grid. The image is 192 pixels wide, so a unit is 12
  // pixels: the body spans 42 to 120 across and the lens 126 to 156.
  const double unit = image.width() / 16.0;
  painter.drawRoundedRect(QRectF(3.5 * unit, 5.5 * unit, 6.5 * unit, 5 * unit), unit, unit);
  painter.drawPolygon(QPolygonF(
      {QPointF(10.5 * unit, 8 * unit), QPointF(13 * unit, 6 * unit), QPointF(13 * unit, 10 * unit)}));
  return image;
}

// The meeting picture is drawn in code; other names go to the shared avatar images.
QImage ImageNamed(const std::string& name) {
  if (name == QVMeetRingRules::kRingCallImage) return RingCallImage();
  return QVAvatarImages::imageNamed(QString::fromStdString(name));
}

QPushButton* RingButton(const QString& title, const QColor& color, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setAutoFillBackground(true);
  button->setMinimumSize(110, 36);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; border-radius: 18px; font-weight: bold; }"
                     "QPushButton:disabled { background: %2; }")
          .arg(color.name(), color.darker(160).name()));
  QVButtonTextColor::setTextColor(*button, QVColorExtension::quorvelWhiteColor());
  return button;
}

}  // namespace

QVMeetRingWindowController::QVMeetRingWindowController(QVNotificationUserInfoModel record,
                                                       QVMeetRingWindowControllerDelegate* delegate,
                                                       const QVMeetRingParts& parts)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      record_(std::move(record)),
      delegate_(delegate) {
  // The handle lives in a member, so the subscription ends with the window. Without a factory it
  // stays null and no status report arrives.
  if (parts.makeStatusModel)
    meetSatusModel_ = parts.makeStatusModel(*this, record_.sessionKey, record_.binderId);
  fillWindow(parts);
  // Once, never looped; a missing sound leaves a silent ring.
  audioPlayer_.setSource(QUrl(QStringLiteral("qrc:/sounds/meetcalling.wav")));
  audioPlayer_.setLoopCount(1);
  audioPlayer_.play();
}

QVMeetRingWindowController::~QVMeetRingWindowController() {
  audioPlayer_.stop();
  rings_.stop();
  // Stopping a fade midway does not emit finished, so no close() is run from here.
  fade_.stop();
}

// Creates the widgets first, then lays them out, then asks for the caller, because the content and
// a picture fetch that answers at once both need the avatar view and labels to exist.
void QVMeetRingWindowController::fillWindow(const QVMeetRingParts& parts) {
  setFixedSize(300, 360);
  setWindowTitle(QVLocalizedText("Calling..."));
  // Moved by its background and by the caller's picture, which takes no
  // press; a press on a button is the button's.
  QVWindowDrag::install(this);

  avatarImageView_ = new QVAvatarImageView(this);
  avatarImageView_->setFixedSize(kAvatarSize, kAvatarSize);
  avatarImageView_->setOnline(false);
  topicTextField_ = new QLabel(this);
  topicTextField_->setAlignment(Qt::AlignCenter);
  topicTextField_->setWordWrap(true);
  QFont topicFont = topicTextField_->font();
  topicFont.setPointSizeF(topicFont.pointSizeF() * 1.4);
  topicFont.setBold(true);
  topicTextField_->setFont(topicFont);
  statusTextField_ = new QLabel(QVLocalizedText("Calling..."), this);
  statusTextField_->setAlignment(Qt::AlignCenter);
  for (QLabel* label : {topicTextField_, statusTextField_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QVColorExtension::quorvelWhiteColor());
    label->setPalette(palette);
  }
  acceptButton_ = RingButton(QVLocalizedText("Accept"), QVColorExtension::quorvelGreenColor(), this);
  declineButton_ = RingButton(QVLocalizedText("Dismiss"), QColor(0xE5, 0x39, 0x35), this);
  connect(acceptButton_, &QPushButton::clicked, this, [this] { acceptButtonClick(); });
  connect(declineButton_, &QPushButton::clicked, this, [this] { declineButtonClick(); });
  // Put away by the window manager or Escape, the call is dismissed, and the
  // application manager forgets the window as it does on Dismiss.
  QVWindowCancel::install(*this, *declineButton_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 56, 24, 28);
  layout->addWidget(avatarImageView_, 0, Qt::AlignHCenter);
  // The widest ring is 88 * 1.8 = 158.4 pixels across, 31.2 beyond the avatar on each side. It
  // therefore fits in the 56 pixel top margin and in this gap; smaller values would let it be cut
  // off or run into the topic.
  layout->addSpacing(40);
  layout->addWidget(topicTextField_);
  layout->addWidget(statusTextField_);
  layout->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(declineButton_);
  buttons->addStretch();
  buttons->addWidget(acceptButton_);
  layout->addLayout(buttons);

  // Without a lookup the caller is of unknown kind, and the topic falls back to the record's
  // meeting name.
  const QVRingCaller caller = parts.findCaller ? parts.findCaller(record_.binderId) : QVRingCaller{};
  const QVMeetRingRules::Content content = QVMeetRingRules::contentFor(caller, record_);
  if (!content.imageName.empty()) avatarImageView_->setAvatorImage(ImageNamed(content.imageName));
  topicTextField_->setText(QString::fromStdString(content.topic));
  if (content.fetchesPicture && caller.fetchPicture) {
    // The fetch may answer after the window is gone. The weak pointer expires with alive_, so the
    // callback checks it before touching any member.
    caller.fetchPicture([this, alive = std::weak_ptr<bool>(alive_)](const std::string& path) {
      if (!alive.lock() || path.empty()) return;
      const QImage image(QString::fromStdString(path));
      // An unreadable file gives a null image, and the avatar keeps what it shows.
      if (!image.isNull()) avatarImageView_->setPhotoFromImage(image);
    });
  }

  // The rings turn for as long as the window lives.
  rings_.setStartValue(0.0);
  // Running linearly from 0 to 1 in 1000 ms, the value is the seconds spent in the current loop.
  rings_.setEndValue(1.0);
  rings_.setDuration(1000);
  rings_.setLoopCount(-1);
  // Adding the loop count keeps the time growing across loops: loop 3 at value 0.25 gives 3.25 s.
  connect(&rings_, &QVariantAnimation::valueChanged, this,
          [this] { setAnimationTime(rings_.currentLoop() + rings_.currentValue().toDouble()); });
  rings_.start();

  // The start value is left to closeMeetRingWindow(), which takes the opacity of that moment.
  fade_.setEndValue(0.0);
  fade_.setDuration(250);
  connect(&fade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setWindowOpacity(value.toDouble()); });
  connect(&fade_, &QVariantAnimation::finished, this, [this] { close(); });
}

void QVMeetRingWindowController::setAnimationTime(double seconds) {
  animationTime_ = seconds;
  update();
}

void QVMeetRingWindowController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient background(0, 0, 0, height());
  background.setColorAt(0, QVColorExtension::quorvelDarkBlueColor().lighter(130));
  background.setColorAt(1, QVColorExtension::quorvelDarkBlueColor().darker(160));
  painter.fillRect(rect(), background);
  // The avatar's 96 pixels less 4 on each side leave 88, so a ring at scale 1 starts beneath the
  // avatar, which is a child widget and paints over it, and emerges as it grows.
  const QRectF base =
      QRectF(avatarImageView_->geometry()).adjusted(kRingInset, kRingInset, -kRingInset, -kRingInset);
  for (int index = 0; index < 2; ++index) {
    const QVMeetRingRules::Ring ring = QVMeetRingRules::ringAt(animationTime_, index);
    QRectF frame(0, 0, base.width() * ring.scale, base.height() * ring.scale);
    frame.moveCenter(base.center());
    QColor white = QVColorExtension::quorvelWhiteColor();
    white.setAlphaF(ring.opacity);
    painter.setPen(QPen(white, ring.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(frame);
  }
}

void QVMeetRingWindowController::showMeetRingWindow() {
  if (isVisible()) return;
  // A window that faded out earlier shows whole again.
  fade_.stop();
  // Done before show(), or the window would appear at the opacity 0 its last fade left.
  setWindowOpacity(1.0);
  show();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The available area leaves out task bars and docks. In one of 1920 by 1040 at the origin, the
    // 300 by 360 window lands at (810, 340).
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  raise();
  activateWindow();
}

void QVMeetRingWindowController::closeMeetRingWindow() {
  // Comes before the check, so the sound stops even when the window is hidden or already fading.
  audioPlayer_.stop();
  // A second close during a fade lets it run on with its own start value; a hidden window has
  // nothing to fade.
  if (!isVisible() || fade_.state() == QAbstractAnimation::Running) return;
  fade_.setStartValue(windowOpacity());
  fade_.start();
}

void QVMeetRingWindowController::orderFront() {
  // Never shows a hidden window, unlike showMeetRingWindow().
  if (!isVisible()) return;
  raise();
  activateWindow();
}

void QVMeetRingWindowController::acceptButtonClick() {
  chooseButton(true);
}

void QVMeetRingWindowController::declineButtonClick() {
  chooseButton(false);
}

void QVMeetRingWindowController::chooseButton(bool accept) {
  // The enabled state doubles as the "not yet answered" flag. Both buttons are disabled together,
  // so checking one is enough for direct calls of the click methods too.
  if (!acceptButton_->isEnabled()) return;
  audioPlayer_.stop();
  acceptButton_->setEnabled(false);
  declineButton_->setEnabled(false);
  QV_LOG_INFO("ring %s, sessionKey=%s", accept ? "accepted" : "dismissed", record_.sessionKey.c_str());
  if (!delegate_) return;
  // Told after the click's signal returns, from outside this window's own
  // events: the delegate may drop the window.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [held = QPointer<QVMeetRingWindowController>(this), delegate = delegate_, key = record_.sessionKey,
       accept] {
        if (!held) return;
        if (accept) {
          delegate->meetRingWindowControllerAcceptMeetWithSessionKey(key);
        } else {
          delegate->meetRingWindowControllerDeclineMeetWithSessionKey(key);
        }
      },
      Qt::QueuedConnection);
}
