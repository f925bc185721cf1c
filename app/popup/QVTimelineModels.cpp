/*
 * Feeds list changes to the page's hooks and sends the page's answers and comments to the model
 * layer. renew() ties a Listener to a new list model, and the Listener forwards what that model
 * reports. A comment takes its own path: addComment() finds the binder in the list, then a
 * CommentPoster waits for that binder's model to load and posts. Pending comments sit in comments_
 * under a running key, apart from the list model, so release() leaves them going.
 */
#include "app/popup/QVTimelineModels.h"

#include "platform/MainLoop.h"

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelDelegate.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelDelegate.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/meet/QVMeetList.h"

class QVTimelineModels::Listener final : public QVBinderListModelDelegate {
 public:
  explicit Listener(Hooks hooks) : hooks_(std::move(hooks)) {}
  void binderListModelDidCreateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didCreateBinders) hooks_.didCreateBinders(binders);
  }
  void binderListModelDidUpdateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didUpdateBinders) hooks_.didUpdateBinders(binders);
  }
  void binderListModelDidDeleteBinders(QVBinderListModel&, const QVEntityList<QVBinder>& binders) override {
    if (hooks_.didDeleteBinders) hooks_.didDeleteBinders(binders);
  }
  void binderListModelDidCreatedMeets(QVBinderListModel&, const QVEntityList<QVMeetBinder>& meets) override {
    tell(hooks_.didCreatedMeets, meets);
  }
  void binderListModelDidUpdatedMeets(QVBinderListModel&, const QVEntityList<QVMeetBinder>& meets) override {
    tell(hooks_.didUpdatedMeets, meets);
  }
  void binderListModelDidDeletedMeets(QVBinderListModel&, const QVEntityList<QVMeetBinder>& meets) override {
    tell(hooks_.didDeletedMeets, meets);
  }

 private:
  // The hooks take a list of QVBinder, so the meets are copied into one first; an empty hook skips
  // the copy.
  static void tell(const ListChange& hook, const QVEntityList<QVMeetBinder>& meets) {
    if (hook) hook(Binders(meets.begin(), meets.end()));
  }

  Hooks hooks_;
};

// One comment: posted once its binder has loaded, stored offline when the
// post fails; done (the model let go) after either, or when the binder
// cannot load.
class QVTimelineModels::CommentPoster final : public QVBinderModelDelegate {
 public:
  CommentPoster(std::string text, std::function<void()> done) : text_(std::move(text)), done_(std::move(done)) {}
  void binderModelDidLoad(QVBinderModel& binderModel) override {
    // A second load report must not post the same text twice.
    if (posted_) return;
    posted_ = true;
    // Held weakly so that the completion handed to this model does not itself keep the model
    // alive.
    const std::weak_ptr<QVBinderModelImp> weak = binderModel.binderModelImp();
    binderModel.binderModelImp()->createInstantComment(
        text_, [weak, text = text_, done = done_](const QVErrorOpt& error) {
          const std::shared_ptr<QVBinderModelImp> imp = weak.lock();
          // Without an error the comment is posted and finished. With an error but the model
          // already gone, nothing is left to store it with, so it ends here too.
          if (!error || !imp) return done();
          imp->createCommentOffline(text, std::nullopt, {}, nullptr, [done](const QVErrorOpt&) { done(); });
        });
  }
  void binderModelLoadFailed(QVBinderModel&, const QVError&) override {
    // Once posting has begun, its answer ends the comment; ending it here as well would let the
    // model go while the post is still running.
    if (!posted_) done_();
  }

 private:
  std::string text_;
  std::function<void()> done_;
  bool posted_ = false;
};

QVTimelineModels::QVTimelineModels() = default;

QVTimelineModels::~QVTimelineModels() = default;

void QVTimelineModels::renew(Hooks hooks) {
  listener_ = std::make_shared<Listener>(hooks);
  binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  QVMeetList::of(*binderListModel_)->subscribeMeetsWithCompletion(nullptr);
}

void QVTimelineModels::release() {
  binderListModel_.reset();
  listener_.reset();
}

QVTimelineSource::Binders QVTimelineModels::binders() {
  // Empty before the first renew() and after release().
  return binderListModel_ ? (*binderListModel_)->binders() : Binders();
}

void QVTimelineModels::acceptBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  (*binderListModel_)->acceptBinderWithId(binderId, std::move(completion));
}

void QVTimelineModels::declineBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) {
  if (!binderListModel_) binderListModel_ = QVBinderListModel::initWithDelegate(listener_);
  (*binderListModel_)->declineBinderWithId(binderId, std::move(completion));
}

void QVTimelineModels::addComment(const std::string& text, const std::string& binderId) {
  const std::shared_ptr<QVBinder> binder = binderListModel_ ? (*binderListModel_)->binderWithBinderId(binderId) : nullptr;
  // A binder that is not in the current list, or no list at all, drops the comment without a
  // report.
  if (!binder) return;
  const uint64_t key = nextComment_++;
  // Holds the map weakly and finds the entry by key, so a call after this object is gone, or a
  // second call for the same comment, does nothing.
  auto done = [weak = std::weak_ptr<Comments>(comments_), key] {
    const std::shared_ptr<Comments> comments = weak.lock();
    if (!comments) return;
    const auto found = comments->find(key);
    if (found == comments->end()) return;
    // Let go once the handler that called this has returned.
    if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) loop->Post([kept = found->second] {});
    comments->erase(found);
  };
  auto poster = std::make_shared<CommentPoster>(text, done);
  // A binder already loaded tells its delegate before this returns, and a
  // failure may be done with it by then.
  (*comments_)[key].poster = poster;
  std::shared_ptr<QVBinderModel> model = QVBinderModel::initWithDelegate(poster, *binder);
  // Looked up again because done may already have run: if the first comment, key 0, fails during
  // the call above, its entry is erased and the model is dropped on return.
  const auto found = comments_->find(key);
  if (found != comments_->end()) found->second.model = std::move(model);
}
