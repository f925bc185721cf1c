/*
 * Picks the upload route of a queued request from one ordered table. ChooseQueueRoute walks the
 * rows and takes the first whose type equals the tag's request type, or is null, and whose
 * condition holds for the tag; a tag that matches none goes to the server. The order of the rows
 * is part of the rule: the conditional UPLOAD_BOARD_COVER row must stand before the unconditional
 * one, and the row without a type before UPLOAD_TODO_COMMENT.
 */
#include "core/request/QVUploadRoute.h"

#include "base/QvTracerClient.h"

namespace qvkit {

namespace {

// What a row asks of the tag besides its type. kWithoutFlowVariant and kFlowVariant are opposites:
// a tag fails one exactly when it passes the other.
enum class Condition { kAlways, kWithoutFlowVariant, kCoverWithPage, kFlowVariant };

struct Row {
  const char* type;  // null: any type
  Condition condition;
  QVUploadRoute route;
};

// Tested in order; the first row that matches wins.
const Row kRows[] = {
    {"UPLOAD_COMMENT", Condition::kWithoutFlowVariant, QVUploadRoute::kComment},
    {"UPLOAD_PAGE_COMMENT", Condition::kAlways, QVUploadRoute::kPageComment},
    {"UPLOAD_PAGE_ELEMENT", Condition::kAlways, QVUploadRoute::kPageElement},
    {"UPLOAD_COPIED_TEMP_BOARD_PAGE_ELEMENT", Condition::kAlways, QVUploadRoute::kPageElement},
    {"UPLOAD_FILE", Condition::kAlways, QVUploadRoute::kPage},
    {"UPLOAD_COPIED_TEMP_BOARD_PAGE", Condition::kAlways, QVUploadRoute::kPage},
    {"UPLOAD_BOARD_COVER", Condition::kCoverWithPage, QVUploadRoute::kServer},
    {"UPLOAD_ORIGINAL_FILE", Condition::kAlways, QVUploadRoute::kBoardResource},
    {"UPLOAD_BOARD_COVER", Condition::kAlways, QVUploadRoute::kBoardResource},
    {"FLOW_UPLOAD_ATTACHMENT", Condition::kAlways, QVUploadRoute::kBoardResource},
    {"UPDATE_ME_UPDATE_THUMBNAIL", Condition::kAlways, QVUploadRoute::kUserPicture},
    {"UPDATE_ME_UPDATE_SIGNATURE", Condition::kAlways, QVUploadRoute::kSignatureImage},
    {"UPDATE_ME_UPDATE_INITIALS", Condition::kAlways, QVUploadRoute::kSignatureImage},
    {"UPLOAD_FLOW_COMMENT", Condition::kAlways, QVUploadRoute::kFlowCommentResource},
    {nullptr, Condition::kFlowVariant, QVUploadRoute::kFlowCommentResource},
    {"UPLOAD_TODO_COMMENT", Condition::kAlways, QVUploadRoute::kTodoComment},
};

constexpr const char kFlowCommentVariant[] = "UPLOAD_FLOW_COMMENT";

bool Holds(Condition condition, const CQVResponseTag& tag) {
  switch (condition) {
    case Condition::kAlways:
      return true;
    case Condition::kWithoutFlowVariant:
      return !tag.HasVariant(kFlowCommentVariant);
    case Condition::kCoverWithPage:
      return tag.object_id == "with_board_page";
    case Condition::kFlowVariant:
      return tag.HasVariant(kFlowCommentVariant);
  }
  return false;
}

}  // namespace

// UPLOAD_COMMENT with the flow variant fails the first row's condition, passes the rows of other
// types and stops at the row without a type, which gives kFlowCommentResource. Types are compared
// with their case.
QVUploadRoute ChooseQueueRoute(const CQVResponseTag& tag) {
  for (const Row& row : kRows) {
    if (row.type && tag.request_type != row.type) continue;
    if (!Holds(row.condition, tag)) continue;
    if (row.condition == Condition::kCoverWithPage) QV_LOG_INFO("update binder cover with page resource");
    return row.route;
  }
  return QVUploadRoute::kServer;
}

}  // namespace qvkit
