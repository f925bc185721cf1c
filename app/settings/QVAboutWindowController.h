// The About window: the application's name, version and build, its logo, the
// copyright line, and the terms-of-service and privacy links, which open in
// the default browser. The manager makes a new one for each request; it
// deletes itself when closed. Main thread.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QVCursorButton;

class QVAboutWindowController : public QWidget {
 public:
  // openUrl opens a link; none: the desktop's browser.
  explicit QVAboutWindowController(std::function<void(const QUrl&)> openUrl = nullptr);

  // "Version: 7.2(1234)" in the user's language.
  static std::string versionText(const std::string& shortVersion, const std::string& buildVersion);

  void clickTermsService();
  void clickPrivacy();

  QLabel* logoLabel() const { return logoLabel_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* versionLabel() const { return versionLabel_; }
  QLabel* cLabel() const { return cLabel_; }
  QVCursorButton* termsButton() const { return termsButton_; }
  QVCursorButton* privacyButton() const { return privacyButton_; }

  // The product web site's pages, over https.
  static constexpr char kTermsOfServiceUrl[] = "https://www.quorvel.com/terms-of-service/";
  static constexpr char kPrivacyUrl[] = "https://www.quorvel.com/privacy/";
  static constexpr char kCopyright[] = "Copyright \u00a9 2018 Quorvel Inc. All rights reserved.";

 private:
  std::function<void(const QUrl&)> openUrl_;
  QLabel* logoLabel_;
  QLabel* titleLabel_;
  QLabel* versionLabel_;
  QLabel* cLabel_;
  QVCursorButton* termsButton_;
  QVCursorButton* privacyButton_;
};
