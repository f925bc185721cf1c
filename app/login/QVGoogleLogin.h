// The Google road of a login controller: the sign-in in the browser (a new
// one in place of one abandoned there), then its access token to the server.
// A sign-in error with a code above 0 is told, any error brings the login
// window back; so does the server's refusal of the token, which the login's
// completion reports. Main thread.
#pragma once

#include <QPointer>
#include <functional>

#include "app/login/QVUserStoryServices.h"

class QVGoogleLogin {
 public:
  // The controller's own looks; each runs only while the owner lives.
  struct Hooks {
    std::function<void(const QString& message)> showMessage;
    std::function<void()> orderFront;
    std::function<void()> disableForm;
    std::function<QVUserStoryServices::LoginCompletion()> loginCompletion;
  };

  // current: the owner's sign-in, replaced. The services must outlive the
  // owner.
  static void start(QVUserStoryServices& services, QObject* owner, bool legacy, QPointer<QObject>& current,
                    Hooks hooks);
};
