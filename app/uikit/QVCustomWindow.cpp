/*
 * Keeps a header bar along the top of a window and behind its other children. The constructor
 * installs a default header through setHeaderView, and placeHeader fits it again at each resize.
 * Colour and title changes are passed on to the header, if there is one.
 */
#include "app/uikit/QVCustomWindow.h"

#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVWindowDrag.h"

QVCustomWindow::QVCustomWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // The toolkit is new enough for the desktop's own title: the header draws none.
  setHeaderView(new QVCustomHeaderView);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window,
                   QVColorExtension::isDarkMode() ? QColor(Qt::darkGray) : QColor(Qt::white));
  setPalette(palette);
  QVWindowDrag::install(this);
}

void QVCustomWindow::setHeaderView(QVCustomHeaderView* headerView) {
  // The old header is deleted before the new one is stored, so the argument must not be the
  // current header. Null leaves the window without one.
  delete headerView_;
  headerView_ = headerView;
  if (!headerView_) return;
  headerView_->setParent(this);
  placeHeader();
  // Changing a widget's parent hides it, so it has to be shown again.
  headerView_->show();
}

void QVCustomWindow::setBackgroundColor(const QColor& color) {
  if (headerView_) headerView_->setBackgroundColor(color);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color);
  setPalette(palette);
}

void QVCustomWindow::setTitle(const QString& title) {
  setWindowTitle(title);
  if (headerView_) headerView_->update();
}

void QVCustomWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeHeader();
}

void QVCustomWindow::placeHeader() {
  if (!headerView_) return;
  headerView_->setGeometry(0, 0, width(), QVCustomHeaderView::kHeight);
  // Lowered at each placing, so that the header does not cover the window's other children.
  headerView_->lower();
}
