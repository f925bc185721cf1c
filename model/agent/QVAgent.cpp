/*
 * Turns what is asked of one agent into core requests built by itemRequest, which adds the user's
 * object id and a fresh request id. Setting the code and importing address the agent itself, while
 * a listing addresses the folder to be listed.
 */
#include "model/agent/QVAgent.h"

void QVAgent::setPasscode(const std::optional<std::string>& passcode) {
  QVISDKRequest request = itemRequest("AGENT_REQUEST_SET_PASSCODE");
  request.addDataWithKey("passcode", passcode.value_or(std::string()));
  sendCommandRequest(std::move(request), nullptr);
}

void QVAgent::listFolder(const std::shared_ptr<QVEntry>& folder, EntryCompletion completion) {
  std::shared_ptr<QVEntry> listed = folder;
  if (!listed) listed = std::static_pointer_cast<QVEntry>(shared_from_this());
  QVISDKRequest request = itemRequest("AGENT_REQUEST_LIST_FOLDER", listed->uuid());
  // The lambda holds the folder until the answer comes; on an error the completion gets null in
  // its place.
  sendCommandRequest(std::move(request), [listed, completion = std::move(completion)](const QVErrorOpt& error) {
    if (completion) completion(error, error ? nullptr : listed);
  });
}

void QVAgent::importEntry(const std::shared_ptr<QVEntry>& entry, const std::string& binderId, ProgressHandler,
                          Completion completion) {
  QVISDKRequest request = itemRequest("AGENT_REQUEST_UPLOAD_RESOURCE");
  request.addDataWithKey("board_id", binderId);
  if (entry) request.addDataWithKey("entry_id", entry->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}
