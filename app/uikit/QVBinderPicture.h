// A binder's picture in a row of the popup: the member pictures of a
// conversation or the binder's cover. Pictures not yet on disk arrive later,
// when the row may show another binder or be gone: each answer first asks
// the row's guard and is dropped unless the row still shows that binder.
// Main thread.
#pragma once

#include <functional>
#include <memory>

class GLGroupChatPicView;
class QVBinder;
class QVCoverImageView;

class QVBinderPicture {
 public:
  // Whether the row that asked still shows the binder it asked for.
  using Guard = std::function<bool()>;
  static constexpr size_t kMaxMemberPictures = 4;

  // Empties the view and adds member pictures: of three or more members, the
  // first four to arrive of the members other than the user, asked from the
  // last member to the first (no more are asked once four have arrived); of
  // one member, that member's; of two (or none), the last member's that is
  // not the user. A member without a readable picture shows the default
  // avatar.
  static void showMembers(GLGroupChatPicView& view, QVBinder& binder, const Guard& guard);
  // The binder's cover, or the default cover without a readable one.
  static void showCover(QVCoverImageView& view, QVBinder& binder, const Guard& guard);
  // A conversation shows its members in the group view, any other binder its
  // cover; the other view hides.
  static void showPicture(GLGroupChatPicView& members, QVCoverImageView& cover, QVBinder& binder,
                          const Guard& guard);
};
