// Results of the request handlers of the whole core.
#pragma once

enum QVHandlerResult : long {
  QV_RESULT_ANSWERED = 10000,      // answered at once
  QV_RESULT_PENDING = 10001,       // the answer follows
  QV_RESULT_FAILED = 10002,        // failed, the response says why
  QV_RESULT_DISCONNECTED = 10003,  // the connection is down (detail code 3000)
};
