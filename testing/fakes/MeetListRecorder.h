// A binder-list delegate that writes down what it hears of the user's meets:
// each call as "<what> <tag> <ids>", marked when it came with a handle other
// than its own; the meets of the last call kept.
#pragma once

#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelDelegate.h"
#include "model/binder/QVMeetBinder.h"
#include "testing/fakes/ModelAnswers.h"

namespace qvtest {

struct MeetListRecorder : QVBinderListModelDelegate {
  // calls must outlive the recorder.
  MeetListRecorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  void Add(const char* what, QVBinderListModel& model, const QVEntityList<QVMeetBinder>& meets) {
    calls->push_back(std::string(what) + " " + tag + (model.delegate().get() == this ? "" : " (another handle)") + " " +
                     IdsOf(meets));
    last = meets;
  }
  void binderListModelDidCreatedMeets(QVBinderListModel& m, const QVEntityList<QVMeetBinder>& b) override { Add("created", m, b); }
  void binderListModelDidUpdatedMeets(QVBinderListModel& m, const QVEntityList<QVMeetBinder>& b) override { Add("updated", m, b); }
  void binderListModelDidDeletedMeets(QVBinderListModel& m, const QVEntityList<QVMeetBinder>& b) override { Add("deleted", m, b); }

  std::vector<std::string>* calls;
  std::string tag;
  QVEntityList<QVMeetBinder> last;
};

}  // namespace qvtest
