/*
 * Swaps a line edit's clear button for a spinner and back. No pointer to the spinner is kept: each
 * call looks for it among the direct children of the field's parent, so the lookup goes by parent
 * and not by field. A field without a parent gets no spinner.
 */
#include "app/popup/QVSearchFieldSpinner.h"

#include <QLineEdit>

#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVLineSpinnerView.h"

namespace {

// Only the first spinner found is removed, as only one is ever placed.
void RemoveSpinner(const QLineEdit& field) {
  if (QVLineSpinnerView* spinner = QVSearchFieldSpinner::progressIndicator(field)) {
    // deleteLater destroys the spinner only back in the event loop; taking its parent away at once
    // keeps progressIndicator from finding it until then.
    spinner->hide();
    spinner->deleteLater();
    spinner->setParent(nullptr);
  }
}

}  // namespace

QVLineSpinnerView* QVSearchFieldSpinner::progressIndicator(const QLineEdit& field) {
  QWidget* parent = field.parentWidget();
  if (!parent) return nullptr;
  // The spinner class has no meta-object of its own, so it is told apart by
  // its C++ type.
  for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (auto* spinner = dynamic_cast<QVLineSpinnerView*>(child)) return spinner;
  }
  return nullptr;
}

QRect QVSearchFieldSpinner::spinnerFrame(const QRect& fieldFrame) {
  // A field at (10, 20) of 200 x 22 gives x = 10 + 200 - 18 = 192 and y = 20 + 11 - 6 = 25; at
  // height 21 the 24.5 is cut to 24.
  const int x = static_cast<int>(fieldFrame.x() + fieldFrame.width() - 18.0);
  const int y = static_cast<int>(fieldFrame.y() + fieldFrame.height() / 2.0 - 6.0);
  return QRect(x, y, 13, 14);
}

void QVSearchFieldSpinner::showProgressIndicator(QLineEdit& field) {
  QWidget* parent = field.parentWidget();
  if (!parent) return;
  RemoveSpinner(field);
  auto* spinner = new QVLineSpinnerView(parent);
  spinner->setGeometry(spinnerFrame(field.geometry()));
  spinner->setColor(QVColorExtension::quorvelGray60Color());
  spinner->setLineLength(3);
  spinner->setLineWidth(1.5);
  spinner->setInnerMargin(2);
  field.setClearButtonEnabled(false);
  spinner->show();
  spinner->raise();
}

void QVSearchFieldSpinner::hideProgressIndicator(QLineEdit& field) {
  // The clear button comes back only if a spinner was there, so a hide without a show leaves the
  // field's own setting alone.
  if (progressIndicator(field)) {
    RemoveSpinner(field);
    field.setClearButtonEnabled(true);
  }
  field.update();
}
