/*
 * Builds one contact row and fills it from the item the owner has set. The constructor creates the
 * widgets once; updateContents then writes both lines of text and asks the contact for its
 * picture, which reaches the avatar through a callback. That callback compares the item it was
 * started for with item_, so setItem also decides whether an answer still in flight is used. A
 * click on the meet button goes to the stored action.
 */
#include "app/popup/QVSearchContactCell.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/member/QVContact.h"

QVSearchContactCell::QVSearchContactCell(QWidget* parent)
    : QWidget(parent),
      avatorImageView_(new QVAvatarImageView(this)),
      textField_(new QVTailTruncatedLabel(this)),
      secordTextField_(new QVTailTruncatedLabel(this)),
      startMeetButton_(new QPushButton(QVLocalizedText("Meet"), this)),
      startChatButtton_(new QPushButton(QVLocalizedText("Chat"), this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 5, 10, 5);
  avatorImageView_->setFixedSize(36, 36);
  layout->addWidget(avatorImageView_);
  auto* lines = new QVBoxLayout();
  lines->setSpacing(2);
  lines->addWidget(textField_);
  QFont small = secordTextField_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  secordTextField_->setFont(small);
  lines->addWidget(secordTextField_);
  layout->addLayout(lines, 1);
  startChatButtton_->hide();
  layout->addWidget(startMeetButton_);
  connect(startMeetButton_, &QPushButton::clicked, this, [this] {
    // The action is looked up at the click, so it may be set or replaced long after construction;
    // without one the click does nothing.
    if (startMeetActioin_) startMeetActioin_(startMeetButton_);
  });
}

std::string QVSearchContactCell::secondLine(QVContact& contact) {
  const std::string division = contact.division();
  const std::string department = contact.department();
  // A division counts only beside a department: "Sales" and "East" give "Sales - East", while
  // "Sales" and an empty department give an empty organisation, so that the line is the e-mail
  // alone.
  const std::string organisation =
      !division.empty() && !department.empty() ? division + " - " + department : department;
  if (organisation.empty()) return contact.email();
  return "(" + organisation + ")-(" + contact.email() + ")";
}

void QVSearchContactCell::updateContents() {
  const QString title = item_ ? QString::fromStdString(item_->title()) : QString();
  textField_->setText(title);
  textField_->setToolTip(title);
  const auto contact = item_ ? std::dynamic_pointer_cast<QVContact>(item_->baseObject()) : nullptr;
  if (!contact) return;
  // A late picture lands only on this cell while it still shows this item.
  QPointer<QVSearchContactCell> cell(this);
  // Held weakly, so that a pending request does not keep the item alive.
  const std::weak_ptr<QVGlobalSearchResultItem> shown = item_;
  contact->fetchProfilePicturePathWithType(
      QVBaseMember::kProfilePictureType2x,
      [cell, shown](const QVErrorOpt&, const std::optional<std::string>& path) {
        // The cell is tested first: the QPointer turns null once the cell is destroyed, and item_
        // must not be read then.
        if (!cell || cell->item_ != shown.lock()) return;
        QImage image = QVPopupImages::imageFromPath(path.value_or(std::string()));
        if (image.isNull() && (!path || path->empty()))
          image = QVPopupImages::imageNamed("user_default_avatar");
        cell->avatorImageView_->setPhotoFromImage(image);
      });
  const QString second = QString::fromStdString(secondLine(*contact));
  secordTextField_->setText(second);
  secordTextField_->setToolTip(second);
}
