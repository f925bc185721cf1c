// The requests of one object that wait for an answer, by request id. Dropping
// an entry (Drop, Clear, or the table's end) makes its reply answer a failure,
// so no waiting request outlives the table unanswered. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/request/QVReply.h"

class QVPendingReplies {
 public:
  // Keeps the reply under its request id. A request id that waits already, or
  // an empty one, is refused: the new reply answers a failure and the result is
  // false (the waiting one stays).
  bool Add(QVReply reply);
  // Whether a new request may wait under the reply's request id: one that is
  // empty or waits already is refused, the reply answered 400 "duplicate
  // request id" and the result false. Nothing is kept.
  bool Admit(QVReply& reply) const;
  // Takes the reply out of the table; nothing, with the warning
  // "SdkRequest not found, id=%s", when none waits under the id.
  std::optional<QVReply> Take(const std::string& request_id);
  // The waiting reply, null when none; valid until the table changes.
  QVReply* Find(const std::string& request_id);
  // The reply takes the place of the one waiting under its request id, which
  // gives way without an answer (QVReply::Adopt). False, the reply left as
  // it was, when none waits there.
  bool Replace(QVReply& reply);
  // Drops the entry; its reply answers a failure. False when none waits.
  bool Drop(const std::string& request_id);
  void Clear() { replies_.clear(); }
  // Takes every reply out and answers each with the failure.
  void FailAll(int detail_code, const std::string& description);

  bool Contains(const std::string& request_id) const { return replies_.count(request_id) != 0; }
  std::size_t size() const { return replies_.size(); }
  bool empty() const { return replies_.empty(); }

 private:
  std::unordered_map<std::string, QVReply> replies_;
};
