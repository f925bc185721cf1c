/*
 * Fills a row's picture views from paths that may arrive after the call has returned. Each answer
 * therefore carries a QPointer to its view and a copy of the guard, and does nothing once the view
 * is destroyed or the guard says no. An empty guard lets each answer through.
 */
#include "app/uikit/QVBinderPicture.h"

#include <QPointer>

#include "app/uikit/GLGroupChatPicView.h"
#include "app/uikit/QVCoverImageView.h"
#include "app/uikit/QVPopupImages.h"
#include "model/binder/QVBinder.h"
#include "model/member/QVBinderMember.h"

namespace {

QImage ImageOrDefault(const std::optional<std::string>& path, const char* fallback) {
  // A missing path and a file that gives no image both end in a null image, so one test covers
  // both.
  const QImage image = QVPopupImages::imageFromPath(path.value_or(std::string()));
  return image.isNull() ? QVPopupImages::imageNamed(fallback) : image;
}

}  // namespace

void QVBinderPicture::showMembers(GLGroupChatPicView& view, QVBinder& binder, const Guard& guard) {
  view.reset();
  const std::vector<std::shared_ptr<QVBinderMember>> members = binder.members();
  std::vector<std::shared_ptr<QVBinderMember>> asked;
  if (members.size() == 1) {
    asked.push_back(members.front());
  } else {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if ((*it)->isMyself()) continue;
      asked.push_back(*it);
      if (members.size() < 3) break;
    }
  }
  // Shared with the answers, which can outlive this function.
  auto added = std::make_shared<size_t>(0);
  QPointer<GLGroupChatPicView> target(&view);
  for (const std::shared_ptr<QVBinderMember>& member : asked) {
    // Only answers that came at once are counted here. With slow ones more than four may be asked,
    // so the answer checks the limit again.
    if (*added >= kMaxMemberPictures) break;
    const bool online = member->isOnline();
    member->fetchProfilePicturePathWithType(
        QVBaseMember::kProfilePictureType2x,
        [target, guard, added, online](const QVErrorOpt&, const std::optional<std::string>& path) {
          if (!target || (guard && !guard()) || *added >= kMaxMemberPictures) return;
          ++*added;
          target->addImage(ImageOrDefault(path, "user_default_avatar"), QString(), online);
          target->updateLayout();
        });
  }
  // Lays the emptied view out even if no answer has come yet.
  view.updateLayout();
}

void QVBinderPicture::showCover(QVCoverImageView& view, QVBinder& binder, const Guard& guard) {
  QPointer<QVCoverImageView> target(&view);
  binder.fetchCoverPathWithCompletionHandler(
      [target, guard](const QVErrorOpt&, const std::optional<std::string>& path) {
        if (!target || (guard && !guard())) return;
        target->showCoverImage(ImageOrDefault(path, "homedefaultthumbimage"));
      });
}

void QVBinderPicture::showPicture(GLGroupChatPicView& members, QVCoverImageView& cover, QVBinder& binder,
                                  const Guard& guard) {
  const bool conversation = binder.isPrivateConversation();
  cover.setVisible(!conversation);
  members.setVisible(conversation);
  if (conversation)
    showMembers(members, binder, guard);
  else
    showCover(cover, binder, guard);
}
