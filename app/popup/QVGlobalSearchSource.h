// What the global search page asks of the model layer: the user's contacts
// and teams matching a text (answered at once), the binders matching it and
// the content of one binder matching it (answered later, once each). The
// page's tests give a fake; QVGlobalSearchModels is the model layer's. Main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/binder/QVBinderModelImp.h"

class QVBinder;
class QVContact;
class QVTeam;

class QVGlobalSearchSource {
 public:
  // No list with an error.
  using BindersAnswer = std::function<void(const QVErrorOpt& error, const QVEntityList<QVBinder>& binders)>;
  using ContentAnswer =
      std::function<void(const QVErrorOpt& error, const std::optional<QVBinderModelImp::SearchResults>& results)>;

  virtual ~QVGlobalSearchSource() = default;

  // Before each search: the lists read (which subscribes them), the models
  // made anew where released or where the binder list is empty.
  virtual void prepare() = 0;
  // Releases the lists' models; prepare makes them again.
  virtual void release() = 0;
  virtual QVEntityList<QVContact> searchContacts(const std::string& text) = 0;
  virtual QVEntityList<QVTeam> searchTeams(const std::string& text) = 0;
  // Every match, start 0.
  virtual void searchBinders(const std::string& text, BindersAnswer answer) = 0;
  // The binder's first 100 matches; whatever is needed to answer lives until
  // the answer, however many content searches run, and what the answered
  // entities read from lives until the next prepare or the release.
  virtual void searchContent(const std::shared_ptr<QVBinder>& binder, const std::string& text,
                             ContentAnswer answer) = 0;
};
