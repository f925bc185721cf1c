// The kind of object a flow gathers its activities around, as told from the
// board message that names it.
#pragma once

enum CQVFlowBaseObjectType : int {
  FLOW_BASE_OBJECT_NONE = 0,
  FLOW_BASE_OBJECT_COMMENT = 10,  // a board comment
  FLOW_BASE_OBJECT_PAGE = 20,
  FLOW_BASE_OBJECT_POSITION_COMMENT = 30,  // a position comment of a page
  FLOW_BASE_OBJECT_SIGNATURE = 50,
  FLOW_BASE_OBJECT_SESSION = 60,  // a meeting, through its user board entry
  FLOW_BASE_OBJECT_FILE = 70,
  FLOW_BASE_OBJECT_TRANSACTION = 80,
};
