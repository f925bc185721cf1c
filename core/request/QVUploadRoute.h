// How a container's queue sends its head: to the server, or to one of the
// resource manager's upload builders, chosen by the tag's request type.
#pragma once

#include "core/request/CQVResponseTag.h"

enum class QVUploadRoute {
  kServer,
  kComment,
  kPageComment,
  kPageElement,
  kPage,
  kPageResource,  // a page's new vector (never queued)
  kBoardResource,
  kUserPicture,
  kSignatureImage,
  kFlowCommentResource,
  kTodoComment,
};

namespace qvkit {
// The tag's request type, refined by its object id ("with_board_page" sends
// a board cover through the server) and its "UPLOAD_FLOW_COMMENT" variant
// (which makes any type but the direct upload kinds a flow comment).
QVUploadRoute ChooseQueueRoute(const CQVResponseTag& tag);
}  // namespace qvkit
