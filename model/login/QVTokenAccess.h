// The wrapper's operations that answer with entities of the folders above
// the wrapper, which the wrapper itself never names: the anonymous members of
// a binder opened through an access token, the organisation of an invitation
// token, and the files and signature documents of such binders. A view on one
// wrapper: it keeps nothing of its own (the access-binder prefix is the
// wrapper's), so QVTokenAccess(wrapper).operation(...) is the whole use.
// Completions take the error first (none on success), then the results,
// absent on failure; each is called once. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/records/QVError.h"

class QVBaseMember;
class QVEntryBase;
class QVFile;
class QVModelWrapper;
class QVSignFile;
class QVTeam;
class QVTeamMember;

class QVTokenAccess {
 public:
  using OrgTokenCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVTeam>& org,
                                                const std::shared_ptr<QVTeamMember>& member)>;
  using FileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFile>& file)>;
  using SignFileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVSignFile>& file)>;
  // The file, or the signature document, and the binder id it belongs to.
  using TokenFileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVEntryBase>& file,
                                                 const std::optional<std::string>& binderId)>;
  using FileSequenceOrUUID = std::variant<std::monostate, uint64_t, std::string>;

  // wrapper is not null.
  explicit QVTokenAccess(std::shared_ptr<QVModelWrapper> wrapper);

  // From the core's immediate answer.
  std::shared_ptr<QVBaseMember> getAnonymousActorWithBinderID(const std::string& binderId);
  std::shared_ptr<QVBaseMember> getAnonymousSelfMemberWithBinderID(const std::string& binderId);

  // Error 400 for an empty token.
  void fetchOrgFromtoken(const std::string& token, OrgTokenCompletion completion);

  // Each step of the chains below holds the wrapper weakly: a step whose
  // wrapper is gone ends the chain without a completion.
  // accessBinderId is used as it is.
  void queryIsSignFileWithBinderID(const std::string& accessBinderId, uint64_t sequence, SignFileCompletion completion);
  // Once the binder has loaded (or failed to); error 400 without a binder id.
  void fetchFileWithSequence(uint64_t sequence, const std::optional<std::string>& clientUUID,
                             const std::string& binderId, FileCompletion completion);
  // The file of an access-token link: a signature document of the access
  // binder, else the file of the original binder when the user has it, else
  // no file and the original binder's id. Teaches the wrapper the
  // access-binder prefix.
  void fetchFileInBinderWithAccessToken(const std::string& accessToken, uint64_t sequence,
                                        TokenFileCompletion completion);
  // The file given by sequence or client uuid, copied out of an access-token
  // binder into a binder of the user; the access binder is then unloaded.
  void copyFileFromAnonymousBinder(const std::string& binderId, const FileSequenceOrUUID& file,
                                   const std::string& newBinderId, const std::string& accessToken,
                                   FileCompletion completion);

 private:
  std::shared_ptr<QVModelWrapper> wrapper_;
};
