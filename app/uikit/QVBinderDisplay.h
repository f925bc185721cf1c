// How the interface shows a binder: the name it goes by everywhere (timeline,
// search, feed sentences, binder picker), a few yes/no tests, and two flags
// that only the interface keeps (chosen in the binder picker, a ringing call).
// Reads the binder's own values, the signed-in user and, for a binder without
// its inner board yet, the binder list's entry of the same binder id; sends no
// change. Main thread only.
#pragma once

#include <memory>
#include <string>

class QVBinder;
class QVBinderMember;

class QVBinderDisplay {
 public:
  // A binder's shown name: its title unless it is a conversation; a
  // conversation of more than two members by a real title ("Conversation",
  // "Chat" and "New Chat" are none), else by up to four other members' names.
  static std::string displayName(QVBinder& binder);
  // The signed-in user's name for a conversation of exactly two members, else
  // the shown name.
  static std::string nameForShareTopic(QVBinder& binder);
  // Read-write or owner access.
  static bool canModify(QVBinder& binder);
  // A conversation of fewer than three members.
  static bool isDirectChat(QVBinder& binder);
  // An external binder while the signed-in user belongs to an organisation.
  static bool isOrgExternal(QVBinder& binder);
  // Unread feeds; for a public binder of the organisation also a last feed by
  // someone else after the user's last visit.
  static bool hasUnread(QVBinder& binder);
  // The first member who is not the user; else the user's own team-like
  // entry (the last one of type 1 or 2); else none.
  static std::shared_ptr<QVBinderMember> otherMember(QVBinder& binder);
  // Some team member (type 1) of the binder is the team of that id.
  static bool asMemberWithTeamId(QVBinder& binder, const std::string& teamId);
  // "<update time:<date>  updatedTime:<ms>  name:<shown name>>" for log lines.
  static std::string description(QVBinder& binder);

  // Kept with the binder entity for its life; a new entity of the same binder
  // starts with both unset.
  static bool isSelected(QVBinder& binder);
  static void setSelected(QVBinder& binder, bool selected);
  static bool hasRingCall(QVBinder& binder);
  static void setHasRingCall(QVBinder& binder, bool ringing);
};
