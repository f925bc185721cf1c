// Binder handles for model tests over a FakeCoreApi: a core scripted so that
// handles open on a binder whose load stays pending, and a delegate base that
// writes down what a handle hears as "<who> <what>", saying when the handle
// told is not its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "testing/fakes/FakeCoreApi.h"
#include "testing/fakes/ModelAnswers.h"

namespace qvtest {

struct HandleRecorder : QVBinderModelDelegate {
  HandleRecorder(std::vector<std::string>* told, std::string who) : told(told), who(std::move(who)) {}
  void Tell(QVBinderModel& handle, const std::string& what) {
    told->push_back(who + (&handle == owner ? " " : " (another handle) ") + what);
  }
  std::vector<std::string>* told;
  std::string who;
  const QVBinderModel* owner = nullptr;
};

// Handles of any binder open and stay loading.
inline void ScriptPendingBinder(FakeCoreApi& core) {
  core.Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  core.Script("SUBSCRIBE_BOARD", {10001, kPending, {}, {}});
}

// A handle of binderId whose delegate is a new Recorder, kept in recorders.
template <typename Recorder>
std::shared_ptr<QVBinderModel> OpenRecorded(const std::string& binderId, const std::string& who,
                                            std::vector<std::string>* told,
                                            std::vector<std::shared_ptr<Recorder>>& recorders) {
  auto recorder = recorders.emplace_back(std::make_shared<Recorder>(told, who));
  auto handle = QVBinderModel::initWithBinderID(binderId, recorder);
  recorder->owner = handle.get();
  return handle;
}

}  // namespace qvtest
