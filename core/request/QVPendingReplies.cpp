/*
 * Keeps open replies in a hash table by request id and hands them back, replaces them or fails
 * them. The functions that end replies empty the table before an answer goes out, so code reached
 * by an answer finds the table already up to date.
 */
#include "core/request/QVPendingReplies.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "core/request/QVDetailCodes.h"

bool QVPendingReplies::Add(QVReply reply) {
  // A reply that is no longer open is turned away first, so Admit does not try to answer it.
  if (!reply.IsOpen() || !Admit(reply)) return false;
  // A copy, because the next line moves the reply the id comes from.
  const std::string id = reply.request_id();
  replies_.emplace(id, std::move(reply));
  return true;
}

bool QVPendingReplies::Admit(QVReply& reply) const {
  const std::string& id = reply.request_id();
  if (!id.empty() && replies_.count(id) == 0) return true;
  QV_SLOG_ERROR("request id [%s] is empty or waits already", id.c_str());
  reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
  return false;
}

std::optional<QVReply> QVPendingReplies::Take(const std::string& request_id) {
  auto it = replies_.find(request_id);
  if (it == replies_.end()) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
    return std::nullopt;
  }
  // Moved out before the erase, which destroys what is left in the table.
  std::optional<QVReply> reply(std::move(it->second));
  replies_.erase(it);
  return reply;
}

QVReply* QVPendingReplies::Find(const std::string& request_id) {
  auto it = replies_.find(request_id);
  return it == replies_.end() ? nullptr : &it->second;
}

void QVPendingReplies::FailAll(int detail_code, const std::string& description) {
  // Out of the table first: an answer may reach code that looks here.
  std::unordered_map<std::string, QVReply> replies;
  // A request added while these are being failed lands in the emptied table and goes on waiting.
  replies.swap(replies_);
  for (auto& [id, reply] : replies) reply.Fail(detail_code, description);
}

bool QVPendingReplies::Replace(QVReply& reply) {
  auto it = replies_.find(reply.request_id());
  if (it == replies_.end()) return false;
  it->second.Adopt(std::move(reply));
  return true;
}

bool QVPendingReplies::Drop(const std::string& request_id) {
  auto it = replies_.find(request_id);
  if (it == replies_.end()) return false;
  // Out of the table first: the failure answer may reach code that looks here.
  QVReply reply(std::move(it->second));
  replies_.erase(it);
  return true;
}
