/*
 * Fills a two-line row from the team behind the item. setItem only stores the item, so
 * updateContents must follow it; an item that holds no team leaves both labels as they are.
 */
#include "app/popup/QVSearchTeamCell.h"

#include <QVBoxLayout>

#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/member/QVTeam.h"

QVSearchTeamCell::QVSearchTeamCell(QWidget* parent)
    : QWidget(parent), title_(new QVTailTruncatedLabel(this)), subTitle_(new QVTailTruncatedLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(56, 5, 10, 5);
  layout->setSpacing(2);
  layout->addWidget(title_);
  layout->addWidget(subTitle_);
}

QString QVSearchTeamCell::memberCountText(uint64_t count) {
  // Zero takes the singular as well: 0 and 1 use "Team Member", 2 and above "Team Members".
  const char* format = count < 2 ? "%ld Team Member" : "%ld Team Members";
  // The number goes in after the lookup, which needs the format with its "%ld" still in place.
  return QVLocalizedText(format).replace("%ld", QString::number(static_cast<qlonglong>(count)));
}

void QVSearchTeamCell::updateContents() {
  const auto team = item_ ? std::dynamic_pointer_cast<QVTeam>(item_->baseObject()) : nullptr;
  if (!team) return;
  const QString name = QString::fromStdString(team->name());
  title_->setText(name);
  // The name may be cut at the row's end: the tip shows it whole.
  title_->setToolTip(name);
  subTitle_->setText(memberCountText(team->membersCount()));
}
