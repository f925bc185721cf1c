// The names of the signed-in user's lists, and of the subscriber maps that
// their subscriptions join ("teams" and "groups" share one).
#pragma once

namespace qvuser {

inline constexpr char kBoardsList[] = "boards";
inline constexpr char kMeetsList[] = "meets";
inline constexpr char kContactsList[] = "contacts";
inline constexpr char kTeamsList[] = "teams";
inline constexpr char kGroupsList[] = "groups";
inline constexpr char kFavoritesList[] = "favorites";
inline constexpr char kMentionMesList[] = "mentionmes";
inline constexpr char kAgentsList[] = "agents";
inline constexpr char kCategoriesList[] = "categories";
inline constexpr char kTagsList[] = "tags";
inline constexpr char kCallLogsList[] = "call_logs";
inline constexpr char kOrgUnitsList[] = "user-org-units";

// The map of the "teams" and "groups" subscriptions.
inline constexpr char kTeamsMap[] = "teams";

}  // namespace qvuser
