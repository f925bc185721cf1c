/*
 * Runs a browser sign-in and passes its access token on to the server's login, holding the hooks
 * in shared memory because both nested callbacks need them after start has returned.
 */
#include "app/login/QVGoogleLogin.h"

#include <memory>

void QVGoogleLogin::start(QVUserStoryServices& services, QObject* owner, bool legacy, QPointer<QObject>& current,
                          Hooks hooks) {
  // Ends the owner's earlier attempt before a new one begins; on the first call the pointer is
  // null and the delete does nothing.
  delete current.data();
  QPointer<QObject> alive(owner);
  auto shared = std::make_shared<Hooks>(std::move(hooks));
  current = services.startGoogleSignIn(
      owner, legacy,
      [&services, alive, shared](const std::optional<QVGoogleSignIn::Error>& error, const QString& accessToken) {
        if (!alive) return;
        if (error) {
          if (error->code > 0) shared->showMessage(error->description);
          shared->orderFront();
          return;
        }
        shared->disableForm();
        // A refusal brings the closed window back: the user would be told
        // nothing otherwise.
        services.loginWithGoogleToken(accessToken.toStdString(), [alive, shared, completion = shared->loginCompletion()](
                                                                     bool success, const QVErrorOpt& refused) {
          // The completion was fetched while the owner lived and is called even if the owner has
          // gone since; only the hook needs the check.
          completion(success, refused);
          if (alive && refused) shared->orderFront();
        });
      });
}
