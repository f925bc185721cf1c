// The merge of a waiting local change over a board's content. A change holds
// only the records it touches; each of its records is matched with the
// content's record of the same key (the server sequence, else the client uuid
// of a record not numbered yet) and merged into it field by field, recursing
// into nested records (folders, their files, pages and their comments). A
// record without a match is appended. `revision` is never copied: the
// content's revisions stay the server's, whatever the change carries.
//
// Protobuf's own merge appends repeated records instead, so a change that
// touches a record would leave it twice in the content.
#pragma once

#include <google/protobuf/message.h>

#include <vector>

class CQVContentMerge {
 public:
  // Merges `change` into `target`, both of the same type; a pair of different
  // types changes nothing.
  static void MergeByKey(const google::protobuf::Message& change, google::protobuf::Message* target);

  // Brings `current` up to date after a push. `current` was `server` with each
  // of `changes` merged over it by MergeByKey, oldest first; `server` has
  // since taken `push` by the cache's revisioned merge, and nothing else. A
  // list of numbered records the push names is mended record by record when
  // no waiting change touches the records it names, else taken anew whole
  // with the changes over it; every other field is taken anew, lists the
  // push leaves alone are kept. The result is the one MergeByKey of every
  // change over `server` gives.
  static void RemergeAfterPush(const google::protobuf::Message& server, const google::protobuf::Message& push,
                               const std::vector<const google::protobuf::Message*>& changes,
                               google::protobuf::Message* current);
};
