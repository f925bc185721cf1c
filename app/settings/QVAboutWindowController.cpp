#include "app/settings/QVAboutWindowController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "app/config/QVAppPaths.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVWindowCancel.h"

namespace {

constexpr int kLogoSize = 96;

// The links' blue: pure blue in the light look; on the dark palette's grey
// it cannot be read, so a lighter blue there.
QColor LinkBlue() {
  return QVColorExtension::isDarkMode() ? QColor(0x40, 0x9c, 0xff) : QColor(Qt::blue);
}

// A link-like button: blue, underlined, the pointing hand over it.
QVCursorButton* LinkButton(const char* title, QObject* context, std::function<void()> action) {
  QVCursorButton* button =
      QVCursorButton::linkStyleButtonWithTitle(QVLocalizedText(title), context, std::move(action));
  QVButtonTextColor::setTextWithColorIsUnderLine(*button, QVLocalizedText(title), LinkBlue(), true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// An empty openUrl is replaced here, so the click handlers can call openUrl_ without a check;
// calling an empty std::function would throw.
QVAboutWindowController::QVAboutWindowController(std::function<void(const QUrl&)> openUrl)
    : QWidget(nullptr, Qt::Window),
      openUrl_(openUrl ? std::move(openUrl) : [](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  // close() ends in deleteLater(), so the object goes once the event loop runs again. A raw
  // pointer kept beyond that dangles.
  setAttribute(Qt::WA_DeleteOnClose);
  QVWindowCancel::installClose(*this);
  const std::string name = QVAppPaths::appDisplayName();
  setWindowTitle(
      QString::fromStdString(QVStringExtension::stringWithFormat(QVLocalizedString("About %@"), {name})));

  logoLabel_ = new QLabel(this);
  logoLabel_->setAlignment(Qt::AlignCenter);
  // The application's icon, else the desktop theme's or our own: the window
  // never shows an empty square where its logo goes.
  QIcon icon = QApplication::windowIcon();
  // fromTheme() returns its second argument when the desktop theme has no icon of that name.
  if (icon.isNull()) icon = QIcon::fromTheme("quorvel", QIcon(":/images/quorvel-48.png"));
  // 96 is an upper bound: QIcon gives a smaller pixmap when it has no picture that large, and the
  // label centres it.
  logoLabel_->setPixmap(icon.pixmap(kLogoSize, kLogoSize));
  titleLabel_ = new QLabel(QString::fromStdString(name), this);
  QFont titleFont = titleLabel_->font();
  // Relative to the user's default font: 10 pt becomes 15 pt.
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  titleFont.setBold(true);
  titleLabel_->setFont(titleFont);
  versionLabel_ = new QLabel(
      QString::fromStdString(versionText(QVAppPaths::appShortVersion(), QVAppPaths::appBuildVersion())),
      this);
  cLabel_ = new QLabel(QVLocalizedText(kCopyright), this);
  termsButton_ = LinkButton("Terms of Service", this, [this] { clickTermsService(); });
  privacyButton_ = LinkButton("Privacy Policy", this, [this] { clickPrivacy(); });

  auto* links = new QHBoxLayout;
  links->addStretch();
  links->addWidget(termsButton_);
  links->addWidget(new QLabel(QVLocalizedText("and"), this));
  links->addWidget(privacyButton_);
  links->addStretch();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 24, 32, 24);
  // The order of this list is the order from top to bottom.
  for (QLabel* label : {logoLabel_, titleLabel_, versionLabel_, cLabel_}) {
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  column->addLayout(links);
}

std::string QVAboutWindowController::versionText(const std::string& shortVersion,
                                                 const std::string& buildVersion) {
  return QVStringExtension::stringWithFormat(QVLocalizedString("Version: %@(%@)"),
                                             {shortVersion, buildVersion});
}

void QVAboutWindowController::clickTermsService() {
  openUrl_(QUrl(kTermsOfServiceUrl));
}

void QVAboutWindowController::clickPrivacy() {
  openUrl_(QUrl(kPrivacyUrl));
}
