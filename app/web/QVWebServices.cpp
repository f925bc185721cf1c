/*
 * Puts work behind the plug-in check, whose failure is reported but does not stop the work.
 */
#include "app/web/QVWebServices.h"

#include <utility>

#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"

void QVWebServices::afterPluginCheck(std::function<bool()> alive, std::function<void()> work) const {
  if (!plugin) {
    work();
    return;
  }
  // Copied so that the completion, which may run late, does not reach through this.
  QVWebDesktop* shown = desktop;
  plugin->checkPluginUpgradeWithCompletion(
      [shown, alive = std::move(alive), work = std::move(work)](const std::optional<std::string>& error) {
        if (!alive()) return;
        // Without a desktop the error is dropped and work still runs.
        if (error && shown) {
          shown->showModleMessage(QVStringExtension::stringWithFormat("error : %@", {*error}),
                                  QVLocalizedString("Upgrading Failed"));
        }
        work();
      });
}
