#pragma once
// The string table of the editing actions.
#include "platform/resource/Resource.h"

namespace Kymar {

inline constexpr UINT kIdsAddComment = 18713;
inline constexpr UINT kIdsAddChannelComment = 18714;
inline constexpr UINT kIdsAddAllChannelsComment = 18715;
inline constexpr UINT kIdsChangeComment = 18716;
inline constexpr UINT kIdsEditComment = 18717;
inline constexpr UINT kIdsDeleteComment = 18726;
inline constexpr UINT kIdsDeleteComments = 18727;
inline constexpr UINT kIdsDeleteChannelComment = 18728;
inline constexpr UINT kIdsDeleteAllChannelsComment = 18729;
inline constexpr UINT kIdsAddComments = 18820;

inline constexpr resource::StringResource kActionTexts[] = {
    {kIdsAddComment, u"Add Comment"},
    {kIdsAddChannelComment, u"Add comment %1 to channel %2: '%3'"},
    {kIdsAddAllChannelsComment, u"Add comment %1 to all channels: '%3'"},
    {kIdsChangeComment, u"Change comment %1 from '%2' to '%3'"},
    {kIdsEditComment, u"Edit Comment"},
    {kIdsDeleteComment, u"Delete Comment"},
    {kIdsDeleteComments, u"Delete Comments"},
    {kIdsDeleteChannelComment, u"Delete comment %1 of channel %2: '%3'"},
    {kIdsDeleteAllChannelsComment, u"Delete comment %1 of all channels: '%3'"},
    {kIdsAddComments, u"Add Comments"},
};

} // namespace Kymar
