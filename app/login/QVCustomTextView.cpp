/*
 * Drives a framed input from its inner fields' reports: the delegate, where it has a message for
 * the report, hears first, then updateContentWithEditing picks colours, placeholder and a target
 * Look. moveTo starts the animation towards it, showLook blends from_ and target_ into shown_ at
 * each step, and placeSubviews turns shown_ and the visible marks into geometry. Code that shows
 * or hides a mark must therefore call placeSubviews, or the fields keep their old width.
 */
#include "app/login/QVCustomTextView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>

#include "app/login/QVLoginImages.h"
#include "app/login/QVLoginLook.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVImageExtension.h"
#include "app/uikit/QVLineSpinnerView.h"

namespace {

// The icon's box runs from 2 to 27 across, so the text starts where the icon ends.
constexpr double kIconInset = 27;
constexpr double kPlainInset = 2;
constexpr double kEditingOffset = 8.5;
constexpr double kBesideGap = 4;
// The frame's line and the room a field keeps from it.
constexpr double kFrameInset = 2.5;

void MakeBare(QLineEdit* field) {
  field->setFont(QVFontExtension::quorvelRegularFontWithSize(15));
  field->setFrame(false);
  field->setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette clear = field->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  field->setPalette(clear);
}

}  // namespace

// The three Look members start equal, so the first showLook(1) gives the idle look. Their
// initialisers read hasImage_ and from_, which works only while the header declares hasImage_
// before from_, and from_ before shown_ and target_.
QVCustomTextView::QVCustomTextView(const QString& imageName, const QString& placeholder, unsigned type,
                                   QWidget* parent)
    : QWidget(parent),
      type_(type),
      placeholder_(placeholder),
      hasImage_(!imageName.isEmpty()),
      activeColor_(QVColorExtension::quorvelBrandingColor()),
      frameColor_(Qt::lightGray),
      from_{hasImage_ ? kIconInset : kPlainInset, 0, 4, 0, 1},
      shown_(from_),
      target_(from_) {
  if (hasImage_) {
    imageview_ = new QLabel(this);
    imageview_->setPixmap(QPixmap::fromImage(
        QVImageExtension::maskImageNamed(QVLoginImages::imageNamed(imageName), Qt::lightGray)));
    imageview_->setAlignment(Qt::AlignCenter);
    imageFade_ = new QGraphicsOpacityEffect(imageview_);
    imageview_->setGraphicsEffect(imageFade_);
  }
  titleLabel_ = new QLabel(placeholder_, this);
  titleLabel_->setFont(QVFontExtension::quorvelRegularFontWithSize(10));
  titleFade_ = new QGraphicsOpacityEffect(titleLabel_);
  titleLabel_->setGraphicsEffect(titleFade_);
  look_.setStartValue(0.0);
  look_.setEndValue(1.0);
  look_.setDuration(kLookMilliseconds);
  connect(&look_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& progress) { showLook(progress.toDouble()); });
  textField_ = new QVLoginTextField(this);
  secureField_ = new QVLoginSecureTextField(this);
  for (QLineEdit* field : {static_cast<QLineEdit*>(textField_), static_cast<QLineEdit*>(secureField_)}) {
    MakeBare(field);
    field->setPlaceholderText(placeholder_);
    // A screen reader takes a field's placeholder for its description only;
    // once typed into, the field shows no placeholder either.
    field->setAccessibleName(placeholder_);
  }
  textField_->setResponderDelegate(this);
  secureField_->setResponderDelegate(this);
  flagTextField_ = new QLabel(QString::fromUtf8("\u2713"), this);
  flagTextField_->setFont(QVFontExtension::quorvelRegularFontWithSize(15));
  QVSetTextColor(flagTextField_, Qt::red);
  flagTextField_->hide();
  progressIndicator_ = new QVLineSpinnerView(this);
  progressIndicator_->setLineLength(4);
  progressIndicator_->setInnerMargin(3);
  progressIndicator_->setLineWidth(1.5);
  progressIndicator_->hide();
  showButton_ = new QPushButton(QVLocalizedText("SHOW"), this);
  showButton_->setFlat(true);
  showButton_->setFont(QVFontExtension::operationTextLabelFont());
  showButton_->setCursor(Qt::PointingHandCursor);
  QVSetTextColor(showButton_, Qt::lightGray);
  showButton_->hide();
  connect(showButton_, &QPushButton::clicked, this, &QVCustomTextView::showButtonClicked);
  textField_->setVisible(type_ == 0);
  secureField_->setVisible(type_ != 0);
  QVSetTextColor(titleLabel_, frameColor_);
  setFocusProxy(typingField());
  // Idle: the label unseen, the icon whole.
  showLook(1);
}

QVCustomTextView::~QVCustomTextView() {
  // QWidget's destructor, which runs after this one, takes the focus from the
  // inner fields: their end of editing must not reach this view half
  // destroyed, nor its delegate through it.
  textField_->setResponderDelegate(nullptr);
  secureField_->setResponderDelegate(nullptr);
}

// Stays the secure field while SHOW displays the password, since the plain field then holds just a
// read-only copy.
QLineEdit* QVCustomTextView::typingField() const {
  return type_ != 0 ? static_cast<QLineEdit*>(secureField_) : textField_;
}

QString QVCustomTextView::text() const {
  return typingField()->text();
}

void QVCustomTextView::setText(const QString& text) {
  if (!text.isEmpty()) typingField()->setText(text);
}

void QVCustomTextView::becomeFirstResponder() {
  typingField()->setFocus(Qt::OtherFocusReason);
}

void QVCustomTextView::showRightFlagViewWithColor(const QColor& color, bool result) {
  frameColor_ = color;
  QVSetTextColor(flagTextField_, color);
  flagTextField_->setText(result ? QString::fromUtf8("\u2713") : QString("X"));
  flagTextField_->show();
  placeSubviews();
  update();
}

void QVCustomTextView::hideRightFlagView() {
  flagTextField_->hide();
  placeSubviews();
}

void QVCustomTextView::startAnimating() {
  progressIndicator_->show();
  placeSubviews();
}

void QVCustomTextView::stopAnimating() {
  progressIndicator_->hide();
  placeSubviews();
}

void QVCustomTextView::updateContentWithEditing(bool editing) {
  for (QLineEdit* field : {static_cast<QLineEdit*>(textField_), static_cast<QLineEdit*>(secureField_)}) {
    field->setPlaceholderText(editing ? QString() : placeholder_);
  }
  isEditing_ = editing;
  frameColor_ = editing ? activeColor_ : QColor(Qt::lightGray);
  QVSetTextColor(titleLabel_, frameColor_);
  // Starts from target_, not shown_, so that values from an interrupted animation do not stick.
  // Ending with text in the field keeps the editing geometry (left 2, offset 8.5, label opaque,
  // icon unseen); only an empty field goes back to the idle look, with left 27 when there is an
  // icon.
  Look look = target_;
  if (editing) {
    // The text moves over the icon's place and down under the label.
    look = {kPlainInset, kEditingOffset, look.buttonRight, 1, 0};
  } else {
    // Hidden before buttonRight is chosen below, so that a spinner that has just ended keeps no
    // room for itself.
    progressIndicator_->hide();
    if (text().isEmpty()) look = {hasImage_ ? kIconInset : kPlainInset, 0, look.buttonRight, 0, 1};
  }
  // 38 is the mark's margin of 4 and width of 30 plus a gap of 4; without mark or spinner the
  // button sits 4 from the edge. isVisibleTo asks about the widgets within this view, so the
  // answer holds even before the window is shown.
  if (type_ == 1) {
    // Left of a visible mark or spinner; placed only here.
    look.buttonRight = (flagTextField_->isVisibleTo(this) || progressIndicator_->isVisibleTo(this)) ? 38 : 4;
    showButton_->setVisible(!secureField_->text().isEmpty());
  }
  moveTo(look);
  update();
}

void QVCustomTextView::moveTo(const Look& look) {
  const auto same = [](const Look& a, const Look& b) {
    return a.left == b.left && a.centerY == b.centerY && a.buttonRight == b.buttonRight && a.title == b.title &&
           a.image == b.image;
  };
  if (same(look, target_)) {
    // Reports while editing come with every keystroke: the running change
    // goes on undisturbed.
    placeSubviews();
    return;
  }
  // A change that interrupts another starts from what is on screen: reversed halfway between left
  // 27 and 2, it sets out from 14.5. Both ends are set before start, because each report of
  // progress reads them.
  look_.stop();
  from_ = shown_;
  target_ = look;
  look_.start();
}

void QVCustomTextView::showLook(double progress) {
  const auto between = [progress](double from, double to) { return from + (to - from) * progress; };
  shown_ = {between(from_.left, target_.left), between(from_.centerY, target_.centerY),
            between(from_.buttonRight, target_.buttonRight), between(from_.title, target_.title),
            between(from_.image, target_.image)};
  titleFade_->setOpacity(shown_.title);
  titleLabel_->setVisible(shown_.title > 0);
  if (imageview_) {
    imageFade_->setOpacity(shown_.image);
    imageview_->setVisible(shown_.image > 0);
  }
  placeSubviews();
}

void QVCustomTextView::showButtonClicked() {
  if (type_ != 1) return;
  // The plain field's visibility serves as the state of SHOW/HIDE; no separate flag is kept.
  if (textField_->isHidden()) {
    showButton_->setText(QVLocalizedText("HIDE"));
    // Typing into the copy would not reach the secure field, which is where text() reads, so the
    // copy is read-only.
    textField_->setReadOnly(true);
    textField_->setText(secureField_->text());
    textField_->show();
    secureField_->hide();
  } else {
    showButton_->setText(QVLocalizedText("SHOW"));
    textField_->hide();
    secureField_->show();
  }
  placeSubviews();
}

void QVCustomTextView::textFieldDidBeginEditing(QVLoginTextField*) {
  updateContentWithEditing(true);
}

void QVCustomTextView::textFieldDidChange(QVLoginTextField*) {
  if (delegate_) delegate_->textViewDidChange(this);
  updateContentWithEditing(true);
}

void QVCustomTextView::textFieldDidEndEditing(QVLoginTextField*) {
  updateContentWithEditing(false);
}

void QVCustomTextView::secureTextFieldDidBeginEditing(QVLoginSecureTextField*) {
  if (delegate_) delegate_->secureTextViewDidBeginEditing(this);
  updateContentWithEditing(true);
}

void QVCustomTextView::secureTextFieldDidChange(QVLoginSecureTextField*) {
  // Told first, so that a mark or spinner the delegate turns on or off during the call is counted
  // when the look is chosen; a frame colour it sets gives way to the active colour.
  if (delegate_) delegate_->secureTextViewDidChange(this);
  updateContentWithEditing(true);
}

void QVCustomTextView::secureTextFieldDidEndEditing(QVLoginSecureTextField*) {
  // A spinner the delegate starts here is hidden again by the next call; a mark it sets stays,
  // though the frame returns to light grey.
  if (delegate_) delegate_->secureTextViewDidEndEditing(this);
  updateContentWithEditing(false);
}

void QVCustomTextView::secureTextFieldDidClickedEnterKey(QVLoginSecureTextField*) {
  if (delegate_) delegate_->secureTextViewDidClickedEnterKey(this);
}

void QVCustomTextView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSubviews();
}

void QVCustomTextView::placeSubviews() {
  const double w = width();
  const double h = height();
  if (imageview_) imageview_->setGeometry(QRectF(2, (h - 25) / 2, 25, 25).toRect());
  titleLabel_->setGeometry(QRectF(2, 5, w - 4, 12).toRect());
  flagTextField_->setGeometry(QRectF(w - 4 - 30, (h - 20) / 2, 30, 20).toRect());
  progressIndicator_->setGeometry(QRectF(w - 8 - 20, (h - 20) / 2, 20, 20).toRect());
  // Asked anew each time, as the button's text changes between SHOW and HIDE while its right edge
  // must stay put.
  const QSize button = showButton_->sizeHint();
  showButton_->setGeometry(QRectF(w - shown_.buttonRight - button.width(), (h - button.height()) / 2,
                                  button.width(), button.height())
                               .toRect());
  showButton_->raise();
  // The text ends left of what shows at the right, so that a long entry
  // scrolls instead of running under the mark, the spinner or SHOW/HIDE.
  double right = w - 2;
  for (const QWidget* beside : {static_cast<QWidget*>(flagTextField_), static_cast<QWidget*>(progressIndicator_),
                                static_cast<QWidget*>(showButton_)}) {
    // At width 300 the mark's box starts at 266, so the text ends at 262; with nothing beside it,
    // it ends at 298.
    if (!beside->isHidden()) right = std::min(right, beside->x() - kBesideGap);
  }
  // Moved down under the label while editing, the field still ends above the
  // frame's bottom line: its text (a password's large dots) would cover it.
  const double top = (h - textField_->sizeHint().height()) / 2 + shown_.centerY;
  // At height 40 with a field 20 high, editing gives a top of 10 + 8.5 = 18.5 and a height of 40 -
  // 2.5 - 18.5 = 19; idle, the full 20 fits.
  const double fieldHeight = std::min<double>(textField_->sizeHint().height(), h - kFrameInset - top);
  const QRectF field(shown_.left, top, right - shown_.left, fieldHeight);
  // One rectangle for both, so that SHOW/HIDE swaps them without moving the text's place.
  textField_->setGeometry(field.toRect());
  secureField_->setGeometry(field.toRect());
}

void QVCustomTextView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(frameColor_, 1.5));
  painter.setBrush(Qt::NoBrush);
  // Inset by half the 1.5 pen, so that the whole stroke falls inside the widget instead of being
  // clipped at its edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
}
