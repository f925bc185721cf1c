/*
 * Builds a row of one-character boxes and turns typing in them into one code. A user's edit goes
 * from the box to textDidChange, which keeps one character, passes on the rest and moves the
 * focus, or calls the completion from the last box. Keys reach doCommand before the line edit sees
 * them. Box and view find each other by tag: the tag less kFirstTag is the index in
 * textFieldArray_. A transparent button over the row takes the clicks and sends them to
 * tapBttonClicked.
 */
#include "app/login/QVVerifyTextView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "app/uikit/QVFontExtension.h"

namespace {

// The box's frame: a rounded border of 1.5 in the given colour.
class BoxContainer final : public QWidget {
 public:
  BoxContainer(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 1.5));
    // The inset is half the pen's width, so the whole 1.5 stroke falls inside the widget and is
    // not cut at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
  }

 private:
  QColor color_;
};

}  // namespace

QVVerifyTextField::QVVerifyTextField(QVVerifyTextView* customDelegate, int tag, QWidget* parent)
    : QLineEdit(parent), customDelegate_(customDelegate), tag_(tag) {
  // textEdited, unlike textChanged, is silent for setText and clear, so the changes made by
  // textDidChange, reset and doCommand do not come back here as typing.
  connect(this, &QLineEdit::textEdited, this, [this] { customDelegate_->textDidChange(this); });
}

void QVVerifyTextField::keyPressEvent(QKeyEvent* event) {
  if (customDelegate_->doCommand(this, event->key())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// With false, Qt passes Tab on to keyPressEvent, where doCommand takes it.
bool QVVerifyTextField::focusNextPrevChild(bool) {
  return false;  // Tab stays in the box
}

QVVerifyTextView::QVVerifyTextView(const QRect& frame, int count, const QColor& borderColor,
                                   std::function<void(const QString& code)> completion, QWidget* parent)
    : QWidget(parent), completion_(std::move(completion)) {
  setGeometry(frame);
  setFixedSize(frame.size());
  const int side = frame.height();
  // There is one gap more than there are boxes. A frame of 300 by 40 with 6 boxes gives (300 -
  // 240) / 7, about 8.57, so the second box starts at 57 after the cut to whole pixels.
  const double gap = count > 0 ? double(frame.width() - count * side) / (count + 1) : 0;
  for (int index = 0; index < count; ++index) {
    QWidget* box = fetchSubViewWithWidth(side, kFirstTag + index, borderColor);
    box->move(static_cast<int>((index + 1) * gap + index * side), 0);
  }
  // Above the boxes: every click routes the focus.
  auto* tap = new QPushButton(this);
  tap->setFlat(true);
  tap->setStyleSheet("background: transparent; border: none;");
  // Without this a click would take the focus from the boxes before the handler could place it.
  tap->setFocusPolicy(Qt::NoFocus);
  tap->setGeometry(rect());
  tap->setAccessibleName(QCoreApplication::translate("QVVerifyTextView", "Verification code"));
  connect(tap, &QPushButton::clicked, this, &QVVerifyTextView::tapBttonClicked);
}

QWidget* QVVerifyTextView::fetchSubViewWithWidth(int side, int tag, const QColor& borderColor) {
  auto* container = new BoxContainer(borderColor, this);
  container->setGeometry(0, 0, side, side);
  auto* field = new QVVerifyTextField(this, tag, container);
  field->setFrame(false);
  field->setFont(QVFontExtension::quorvelRegularFontWithSize(20));
  field->setAlignment(Qt::AlignCenter);
  field->setStyleSheet("background: transparent;");
  field->setGeometry(2, (side - 25) / 2, side - 4, 25);
  textFieldArray_.push_back(field);
  // The size is read after the box has been added, so the spoken numbers start at 1.
  field->setAccessibleName(
      QCoreApplication::translate("QVVerifyTextView", "Code digit %1").arg(textFieldArray_.size()));
  if (textFieldArray_.size() == 1) field->setFocus();
  return container;
}

// An empty box adds nothing, so the result can be shorter than the number of boxes.
QString QVVerifyTextView::text() const {
  QString code;
  for (const QVVerifyTextField* box : textFieldArray_) code += box->text();
  return code;
}

void QVVerifyTextView::reset() {
  for (QVVerifyTextField* box : textFieldArray_) box->clear();
  if (!textFieldArray_.empty()) textFieldArray_.front()->setFocus();
}

void QVVerifyTextView::becomeFirstResponder() {
  // The view is the timer's context, so the call is dropped if the view is destroyed first.
  QTimer::singleShot(100, this, &QVVerifyTextView::tapBttonClicked);
}

void QVVerifyTextView::tapBttonClicked() {
  if (textFieldArray_.empty()) return;
  for (QVVerifyTextField* box : textFieldArray_) {
    if (box->text().isEmpty()) {
      box->setFocus();
      return;
    }
  }
  textFieldArray_.back()->setFocus();
}

// Typing "1" keeps it and moves on; pasting "123" into the first box leaves "1" there and "23" in
// the second. An edit that empties the box leaves the focus where it is.
void QVVerifyTextView::textDidChange(QVVerifyTextField* box) {
  const QString typed = box->text();
  if (typed.isEmpty()) return;
  const size_t index = static_cast<size_t>(box->tag() - kFirstTag);
  const bool last = index + 1 >= textFieldArray_.size();
  const QString rest = typed.mid(1);
  // Cut before the last box is handled, so whatever follows its first character is dropped and
  // does not reach the completion.
  if (!rest.isEmpty()) box->setText(typed.left(1));
  if (!last) {
    // The rest goes whole into the next box; it is not split further.
    if (!rest.isEmpty()) textFieldArray_[index + 1]->setText(rest);
    textFieldArray_[index + 1]->setFocus();
    return;
  }
  box->clearFocus();
  // Called last, so this method touches neither box nor view once the owner's code has run.
  if (completion_) completion_(text());
}

bool QVVerifyTextView::doCommand(QVVerifyTextField* box, int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
  // In an empty box with tag 102 this empties the box at index 1 and focuses it. The first box has
  // nothing before it, hence the test on the tag.
  if (key == Qt::Key_Backspace && box->text().isEmpty() && box->tag() > kFirstTag) {
    QVVerifyTextField* previous = textFieldArray_[static_cast<size_t>(box->tag() - kFirstTag - 1)];
    previous->clear();
    previous->setFocus();
  }
  // Backspace also ends here, so the line edit still handles it and deletes a character in a box
  // that has one.
  return false;
}
