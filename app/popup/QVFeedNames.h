// The names a feed sentence is made of: the actor's short and full names, the
// names of the members the feed is about, the name shown for the feed's file,
// the comment a comment-like feed carries and the transaction step the actor
// acted on. Main thread only.
#pragma once

#include <memory>
#include <string>

class QVBaseMember;
class QVComment;
class QVFeed;
class QVTransactionStep;

class QVFeedNames {
 public:
  // The first of first name, last name, name and e-mail that is set for a
  // person; the team name for anything else.
  static std::string shortName(const QVBaseMember& member);

  static std::string actionActorFirstName(QVFeed& feed);
  // The actor's name (a service user's by the service's display name), else
  // e-mail; a team's name. Kept with the feed object once found non-empty.
  static std::string actionActorFullName(QVFeed& feed);
  // The effected members' names joined with ", "; empty names are left out.
  static std::string actionEffectMembersFirstName(QVFeed& feed);
  static std::string actionEffectMembersFullName(QVFeed& feed);
  // The feed's file's name, else its first page's file's, its resource's, its
  // first page's, its own file name; else a word for the first page's type.
  static std::string displayFileName(QVFeed& feed);
  // The comment of a comment-like feed by type; none for other types.
  static std::shared_ptr<QVComment> unifiedComment(QVFeed& feed);
  // The first of the feed's transaction steps assigned to its actor.
  static std::shared_ptr<QVTransactionStep> currentStep(QVFeed& feed);
};
