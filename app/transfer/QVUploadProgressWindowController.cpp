/*
 * Draws and runs the card of one upload. A binder is first reduced to plain data, a cover path or
 * a list of members, and setPicture then shows either the cover view or the group view from that
 * data. Title and progress are kept in fields beside their widgets, so the bar can be set again
 * after a busy spell. Clicks are passed on to the delegate if one is set; only Cancel also acts on
 * the window, with a fade that ends in close().
 */
#include "app/transfer/QVUploadProgressWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/QVAppPaths.h"
#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVWindowCancel.h"
#include "app/uikit/QVWindowLevel.h"
#include "model/binder/QVBinder.h"
#include "model/member/QVBinderMember.h"

namespace {

constexpr int kWidth = 320;
// Both picture views get this side, so switching between them leaves the row's layout unchanged.
constexpr int kProgressPictureSide = 40;

}  // namespace

// Members are read only when the cover path is empty. Null members are skipped, so an index into
// the result need not match one into binder.members().
QVUploadBinderPicture QVUploadBinderPicture::of(QVBinder& binder) {
  QVUploadBinderPicture picture;
  picture.coverPath = binder.coverPath();
  if (!picture.coverPath.empty()) return picture;
  for (const auto& member : binder.members())
    if (member) picture.members.push_back({member->profilePicture2xPath(), member->isOnline(), member->isMyself()});
  return picture;
}

// A single member is returned at once, even when it is the user. Otherwise the list is walked
// backwards, skipping the user: with the user first and four others the result is 4, 3, 2, 1. The
// test i-- > 0 compares before it decrements, so the unsigned index stops at 0 and an empty list
// gives an empty result.
std::vector<size_t> QVUploadBinderPicture::picturedMembers(const std::vector<Member>& members) {
  std::vector<size_t> pictured;
  if (members.size() == 1) return {0};
  const size_t most = members.size() == 2 ? 1 : 4;
  for (size_t i = members.size(); i-- > 0 && pictured.size() < most;)
    if (!members[i].myself) pictured.push_back(i);
  return pictured;
}

QVUploadProgressWindowController::QVUploadProgressWindowController(
    const std::vector<std::shared_ptr<QVBinder>>& boards, const QString& title)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      title_(title),
      imageView_(new QLabel(this)),
      groupChatPicView_(new GLGroupChatPicView(this)),
      titleTextField_(new QVTailTruncatedLabel(this)),
      progressBar_(new QProgressBar(this)),
      cancleButton_(new QPushButton(tr("Cancel"), this)),
      tryAgainButton_(new QPushButton(tr("Try again"), this)),
      saveLocolButton_(new QPushButton(tr("Save To Local"), this)),
      logoImageView_(new QLabel(QString::fromStdString(QVAppPaths::appDisplayName()), this)) {
  // Leaves the corners outside the rounded shape of paintEvent see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Above the documents and dialogs, however the desktop stacks windows.
  QVWindowLevel::keepAbove(*this);
  setFixedWidth(kWidth);
  imageView_->setFixedSize(kProgressPictureSide, kProgressPictureSide);
  imageView_->setScaledContents(true);
  groupChatPicView_->setFixedSize(kProgressPictureSide, kProgressPictureSide);
  titleTextField_->setText(title_);
  titleTextField_->setTextFormat(Qt::PlainText);
  // A long file name is cut in its middle at the width the card gives it,
  // keeping its extension; the tool tip holds it whole.
  titleTextField_->setElideMode(Qt::ElideMiddle);
  titleTextField_->setMinimumWidth(1);
  // The card is painted near-white in every palette: its title stays dark.
  QPalette titlePalette = titleTextField_->palette();
  titlePalette.setColor(QPalette::WindowText, Qt::black);
  titleTextField_->setPalette(titlePalette);
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(6);
  const QString link = QStringLiteral("QPushButton { border: none; color: %1; }")
                           .arg(QVColorExtension::quorvelBrandingColor().name(QColor::HexArgb));
  // Hidden explicitly, these two stay hidden when the window itself is shown, until someone shows
  // them.
  for (QPushButton* button : {tryAgainButton_, saveLocolButton_}) {
    button->setStyleSheet(link);
    button->setCursor(Qt::PointingHandCursor);
    button->hide();
  }
  QFont small = logoImageView_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  logoImageView_->setFont(small);
  logoImageView_->setStyleSheet(QStringLiteral("color: gray;"));

  auto* middle = new QVBoxLayout;
  middle->setSpacing(4);
  middle->addWidget(logoImageView_);
  middle->addWidget(titleTextField_);
  middle->addWidget(progressBar_);
  auto* offers = new QHBoxLayout;
  offers->addWidget(tryAgainButton_);
  offers->addWidget(saveLocolButton_);
  offers->addStretch();
  middle->addLayout(offers);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(10);
  row->addWidget(imageView_, 0, Qt::AlignVCenter);
  row->addWidget(groupChatPicView_, 0, Qt::AlignVCenter);
  // The middle column takes the width left over: 320 less 28 of margins, the 40 of the picture and
  // two gaps of 10 leaves 232, from which Cancel takes its own.
  row->addLayout(middle, 1);
  row->addWidget(cancleButton_, 0, Qt::AlignVCenter);

  connect(cancleButton_, &QPushButton::clicked, this, &QVUploadProgressWindowController::cancleButtonClick);
  QVWindowCancel::install(*this, *cancleButton_);
  connect(tryAgainButton_, &QPushButton::clicked, this, &QVUploadProgressWindowController::tryAgainButtonClick);
  connect(saveLocolButton_, &QPushButton::clicked, this, &QVUploadProgressWindowController::saveLocolButtonClick);

  if (!boards.empty() && boards.back()) setPicture(QVUploadBinderPicture::of(*boards.back()));
  else setPicture(std::nullopt);
  // The offers are hidden at this point, so the height is computed without their row.
  adjustSize();
}

QVUploadProgressWindowController::~QVUploadProgressWindowController() = default;

void QVUploadProgressWindowController::setPicture(const std::optional<QVUploadBinderPicture>& picture) {
  // Members count only without a cover path; a path that fails to load leads to the default cover,
  // not to the members.
  const bool members = picture && picture->coverPath.empty() && !picture->members.empty();
  if (picture && !members) coverImage_ = QImage(QString::fromStdString(picture->coverPath));
  // Without a binder, a cover on disk or members to picture, the default
  // cover: the card never shows an empty square.
  imageView_->setPixmap(QPixmap::fromImage(coverImage_.isNull() ? QVPopupImages::imageNamed("homedefaultthumbimage")
                                                                : coverImage_));
  imageView_->setVisible(!members);
  groupChatPicView_->setVisible(members);
  // Runs before the early return too, so pictures of an earlier binder neither linger nor pile up.
  groupChatPicView_->reset();
  if (!members) return;
  for (const size_t index : QVUploadBinderPicture::picturedMembers(picture->members)) {
    const auto& member = picture->members[index];
    // A member without a picture path is still added, with a null image, and so keeps its place
    // and its online state.
    groupChatPicView_->addImage(member.picturePath.empty() ? QImage() : QImage(QString::fromStdString(member.picturePath)),
                                QString(), member.online);
  }
  groupChatPicView_->updateLayout();
}

void QVUploadProgressWindowController::setTitle(const QString& title) {
  title_ = title;
  titleTextField_->setText(title);
  titleTextField_->setToolTip(title);
}

// The field keeps the value as given and only the bar is clamped. The cast drops the fraction of a
// step: 0.375 gives 375, 0.9999 gives 999, so the bar is full only from 1.0 on.
void QVUploadProgressWindowController::setProgress(double progress) {
  progress_ = progress;
  progressBar_->setValue(static_cast<int>(std::clamp(progress, 0.0, 1.0) * kProgressSteps));
}

void QVUploadProgressWindowController::setIndeterminate(bool indeterminate) {
  // A range of 0 to 0 is Qt's busy bar. Entering it discards a value above 0, so leaving it sets
  // the bar again from progress_, which also holds what setProgress received meanwhile.
  progressBar_->setRange(0, indeterminate ? 0 : kProgressSteps);
  if (!indeterminate) setProgress(progress_);
}

// The mode is read from the bar's range; there is no separate flag to keep in step.
bool QVUploadProgressWindowController::isIndeterminate() const { return progressBar_->maximum() == 0; }

void QVUploadProgressWindowController::cancleButtonClick() {
  // Stops a second click from starting another fade and notifying the delegate twice.
  cancleButton_->setEnabled(false);
  if (delegate_) delegate_->uploadProgressWindowCancelPressed(*this);
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  fade->setDuration(kFadeMilliseconds);
  // With no start value set, the fade begins at the window's current opacity.
  fade->setEndValue(0.0);
  // With the window as context, the lambda does not run if the window is destroyed during the
  // fade. The delegate is looked up again at the end, so one reset meanwhile is not called.
  connect(fade, &QPropertyAnimation::finished, this, [this] {
    close();
    if (delegate_) delegate_->uploadProgressWindowCancle(*this);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The click changes nothing in the window itself, neither the offers nor the bar.
void QVUploadProgressWindowController::tryAgainButtonClick() {
  if (delegate_) delegate_->uploadProgressWindowTryAgain(*this);
}

void QVUploadProgressWindowController::saveLocolButtonClick() {
  if (delegate_) delegate_->uploadProgressWindowSaveLocol(*this);
}

void QVUploadProgressWindowController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset centres the one-pixel outline on whole pixels: across 320 the path runs
  // from 0.5 to 319.5, and the line is not cut off at the edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, QColor(255, 255, 255, 240));
  painter.setPen(QColor(0, 0, 0, 40));
  painter.drawPath(shape);
}
