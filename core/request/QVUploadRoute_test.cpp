/*
 * Checks ChooseQueueRoute against a table of tags, each with the route it must get. Paired cases
 * show what a refinement changes: the variant moves UPLOAD_TODO_COMMENT from kTodoComment to
 * kFlowCommentResource, while UPLOAD_PAGE_COMMENT keeps its own route with it. UPDATE_TODO without
 * the variant and the lower-case "upload_file" match no row and must fall through to kServer.
 */
#include "core/request/QVUploadRoute.h"

#include <gtest/gtest.h>

namespace {

TEST(QVUploadRoute, ChosenByTypeObjectIdAndFlowCommentVariant) {
  struct Case {
    const char* type;
    const char* object_id;
    bool flow_variant;
    QVUploadRoute route;
  } cases[] = {
      {"UPLOAD_COMMENT", "", false, QVUploadRoute::kComment},
      {"UPLOAD_COMMENT", "", true, QVUploadRoute::kFlowCommentResource},
      {"UPLOAD_PAGE_COMMENT", "", true, QVUploadRoute::kPageComment},
      {"UPLOAD_PAGE_ELEMENT", "", false, QVUploadRoute::kPageElement},
      {"UPLOAD_COPIED_TEMP_BOARD_PAGE_ELEMENT", "", false, QVUploadRoute::kPageElement},
      {"UPLOAD_FILE", "", false, QVUploadRoute::kPage},
      {"UPLOAD_COPIED_TEMP_BOARD_PAGE", "", false, QVUploadRoute::kPage},
      {"UPLOAD_BOARD_COVER", "with_board_page", false, QVUploadRoute::kServer},
      {"UPLOAD_BOARD_COVER", "", false, QVUploadRoute::kBoardResource},
      {"UPLOAD_ORIGINAL_FILE", "", false, QVUploadRoute::kBoardResource},
      {"FLOW_UPLOAD_ATTACHMENT", "", false, QVUploadRoute::kBoardResource},
      {"UPDATE_ME_UPDATE_THUMBNAIL", "", false, QVUploadRoute::kUserPicture},
      {"UPDATE_ME_UPDATE_SIGNATURE", "", false, QVUploadRoute::kSignatureImage},
      {"UPDATE_ME_UPDATE_INITIALS", "", false, QVUploadRoute::kSignatureImage},
      {"UPLOAD_FLOW_COMMENT", "", false, QVUploadRoute::kFlowCommentResource},
      {"UPLOAD_TODO_COMMENT", "", false, QVUploadRoute::kTodoComment},
      {"UPLOAD_TODO_COMMENT", "", true, QVUploadRoute::kFlowCommentResource},
      {"UPDATE_TODO", "", true, QVUploadRoute::kFlowCommentResource},
      {"UPDATE_TODO", "", false, QVUploadRoute::kServer},
      {"upload_file", "", false, QVUploadRoute::kServer},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, since the EXPECT_EQ line is the same for each of them.
    SCOPED_TRACE(std::string(c.type) + (c.flow_variant ? " with flow variant" : ""));
    CQVResponseTag tag;
    tag.request_type = c.type;
    tag.object_id = c.object_id;
    // Left unset, not set to false, in the other cases: the route depends on whether the variant
    // is there, not on its value.
    if (c.flow_variant) tag.SetVariant("UPLOAD_FLOW_COMMENT", CQVVariant(true));
    EXPECT_EQ(qvkit::ChooseQueueRoute(tag), c.route);
  }
}

}  // namespace
