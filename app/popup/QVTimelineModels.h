// The timeline over the model layer: a binder list model whose changes, and
// those of the meetings it subscribes, go to the page's hooks. Main thread.
#pragma once

#include <cstdint>
#include <map>

#include "app/popup/QVTimelineSource.h"

class QVBinderListModel;
class QVBinderModel;

class QVTimelineModels final : public QVTimelineSource {
 public:
  QVTimelineModels();
  ~QVTimelineModels() override;

  void renew(Hooks hooks) override;
  void release() override;
  Binders binders() override;
  void acceptBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) override;
  void declineBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) override;
  void addComment(const std::string& text, const std::string& binderId) override;
  // Comments whose binder has not loaded or whose posting has not answered.
  size_t pendingComments() const { return comments_->size(); }

 private:
  class Listener;
  class CommentPoster;
  // Each comment's binder model and its delegate, kept until the comment is
  // done: a binder model's handlers die with it, and it holds its delegate
  // weakly.
  struct Comment {
    std::shared_ptr<CommentPoster> poster;
    std::shared_ptr<QVBinderModel> model;
  };
  using Comments = std::map<uint64_t, Comment>;

  std::shared_ptr<Listener> listener_;
  std::shared_ptr<QVBinderListModel> binderListModel_;
  std::shared_ptr<Comments> comments_ = std::make_shared<Comments>();
  uint64_t nextComment_ = 0;
};
