// Alerts that hand the number of the pressed button to a handler: the first
// button answers 1000, the second 1001, and so on. Return presses the first
// button; Escape (and the window manager's close) the one titled with the
// localised "Cancel" where there is one, as the platform's alerts do; a
// question of two or more buttons without one ignores Escape, a one-button
// message closes at it. A sheet hangs from the top of its window with a
// frame and the shadow of the window's edge along its top, so it stands
// apart from the window's content. Main thread.
#pragma once

#include <QMessageBox>
#include <QStringList>
#include <functional>
#include <vector>

class ITShadowView;
class QAbstractButton;
class QWidget;

class QVAlertBlocks final : public QMessageBox {
 public:
  using Handler = std::function<void(qint64 returnCode)>;
  enum Style { kWarning = 0, kInformational = 1, kCritical = 2 };
  static constexpr qint64 kFirstButtonReturn = 1000;

  // A sheet on window: shown at once, the handler (when given) runs when it
  // ends. The alert deletes itself then.
  static QVAlertBlocks* showSheetModalForWindow(QWidget* window, const QString& message, const QString& informativeText,
                                                int style, const QStringList& buttonTitles, Handler handler);
  // Runs the alert application-modally and calls the handler (when given)
  // before returning.
  static qint64 showModalMessage(const QString& message, const QString& informativeText, int style,
                                 const QStringList& buttonTitles, Handler handler);
  // A warning with one "OK" button; the title names the alert's window.
  static void showModleMessage(const QString& message, const QString& title);
  // Runs work once no application-modal alert is open: at once when none
  // is, else from the main loop after the last one ended, so that the
  // answer is acted on first and one question shows at a time.
  static void afterModalAlerts(std::function<void()> work);

  // The code of the button that ended the alert; 0 before.
  qint64 returnCode() const { return returnCode_; }
  const Handler& handler() const { return handler_; }
  // The band along a sheet's top; none for other alerts.
  ITShadowView* sheetShadow() const { return sheetShadow_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QVAlertBlocks(QWidget* parent, const QString& message, const QString& informativeText, int style,
                const QStringList& buttonTitles, Handler handler);
  // The code a button answers, by its place.
  qint64 codeOf(QAbstractButton* button) const;
  void alertDidEnd();
  void dressAsSheet();
  // Runs the alert application-modally, counted among the open ones.
  void execCounted();
  // Runs the work that waits, unless another alert opened meanwhile.
  static void runAfterModalAlerts();

  static inline int openModal_ = 0;
  static inline std::vector<std::function<void()>> afterModal_;

  Handler handler_;
  ITShadowView* sheetShadow_ = nullptr;
  qint64 returnCode_ = 0;
};
