/*
 * Pairs the numeric ids of the editing actions' texts with their English wording, in one constexpr
 * array that ActionText registers with the program module. Texts holding %1, %2 and so on are
 * templates, filled through a format stream in the order the arguments are written. A new text
 * needs both a constant and a row in the array, and code that fills a template must be changed
 * together with its placeholders.
 */
#pragma once
// The string table of the editing actions.
#include "platform/resource/Resource.h"

namespace Kymar {

// The constants are grouped by subject and not by value, so check the whole list before choosing a
// number for a new one; a lookup by id needs each number to be unique.
inline constexpr UINT kIdsAddComment = 18713;
inline constexpr UINT kIdsAddChannelComment = 18714;
// Its text leaves out %2 but keeps %3 for the comment, so the placeholder numbers agree with those
// of kIdsAddChannelComment.
inline constexpr UINT kIdsAddAllChannelsComment = 18715;
inline constexpr UINT kIdsChangeComment = 18716;
inline constexpr UINT kIdsEditComment = 18717;
inline constexpr UINT kIdsDeleteComment = 18726;
inline constexpr UINT kIdsDeleteComments = 18727;
inline constexpr UINT kIdsDeleteChannelComment = 18728;
inline constexpr UINT kIdsDeleteAllChannelsComment = 18729;
inline constexpr UINT kIdsAddComments = 18820;
inline constexpr UINT kIdsClearSelection = 18705;
inline constexpr UINT kIdsSetUnits = 18711;
inline constexpr UINT kIdsSetUnitsOnChannel = 18712;
// On and Off are not used as titles: one of them becomes argument %1 of the two calibration
// templates below.
inline constexpr UINT kIdsUnitsOn = 18868;
inline constexpr UINT kIdsUnitsOff = 18869;
// This template and kIdsPointAndDifference take the same nine arguments in the same order.
// SetUserUnitsInData::GetDescription relies on that: it picks one by a flag and then fills either
// with the same code.
inline constexpr UINT kIdsTwoPoint = 18870;
inline constexpr UINT kIdsPointAndDifference = 18871;
inline constexpr UINT kIdsAppendDataFile = 18706;
inline constexpr UINT kIdsPasteAtEnd = 18707;
inline constexpr UINT kIdsPaste = 18708;
inline constexpr UINT kIdsCut = 18709;
inline constexpr UINT kIdsClearChannel = 18710;
inline constexpr UINT kIdsSetChannelName = 18718;
inline constexpr UINT kIdsSetCalculation = 18725;
inline constexpr UINT kIdsSetChannelCount = 18719;
// Expects the channel number counted from 1, then the old and the new name;
// SetChannelName::Describe adds the 1 itself.
inline constexpr UINT kIdsRenameChannel = 18721;
inline constexpr UINT kIdsChangeChannelCount = 18722;
inline constexpr UINT kIdsSampling = 18723;
inline constexpr UINT kIdsSamplingStart = 18724;
inline constexpr UINT kIdsPasteBetween = 18853;
inline constexpr UINT kIdsPasteAtEndText = 18854;
inline constexpr UINT kIdsPasteAt = 18855;
inline constexpr UINT kIdsFilePath = 18856;
inline constexpr UINT kIdsImportPath = 18857;
inline constexpr UINT kIdsCannotAppendAll = 18875;
inline constexpr UINT kIdsAppendLimit = 18876;
inline constexpr UINT kIdsUnitUnavailable = 18874;
inline constexpr UINT kIdsCannotPasteAll = 18877;
// Has the same wording as kIdsAppendLimit under its own id, so a change to one text does not reach
// the other.
inline constexpr UINT kIdsNoMoreBlocks = 18878;
inline constexpr UINT kIdsCannotDelete = 18879;
inline constexpr UINT kIdsDeleteSplits = 18880;

// Each row is an id and its text. The rows are found by id, so they need not follow numeric order.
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
    {kIdsClearSelection, u"Clear Selection"},
    {kIdsSetUnits, u"Set Units"},
    {kIdsSetUnitsOnChannel, u"Set user-defined units on channel %1"},
    {kIdsUnitsOn, u"On"},
    {kIdsUnitsOff, u"Off"},
    {kIdsTwoPoint,
     u"2 point calibration: %1\nChannel: %2\nPoint 1: %3 -> %4\nPoint 2: %5 -> %6\nDecimal places: %7\nStart block: %8\n"
     u"End block: %9"},
    {kIdsPointAndDifference,
     u"Point and difference: %1\nChannel: %2\nPoint 1: %3 -> %4\nDifference: %5 -> %6\nDecimal places: %7\n"
     u"Start block: %8\nEnd block: %9"},
    {kIdsAppendDataFile, u"Append Data File"},
    {kIdsPasteAtEnd, u"Paste at End"},
    {kIdsPaste, u"Paste"},
    {kIdsCut, u"Cut"},
    {kIdsClearChannel, u"Clear Channel"},
    {kIdsSetChannelName, u"Set Channel Name"},
    {kIdsSetCalculation, u"Set Channel Calculation"},
    {kIdsSetChannelCount, u"Set Number of Channels"},
    {kIdsRenameChannel, u"Change the name of channel %1 from '%2' to '%3'"},
    {kIdsChangeChannelCount, u"Change the number of channels from %1 to %2"},
    {kIdsSampling, u"Sampling"},
    {kIdsSamplingStart, u"Sampling start"},
    {kIdsPasteBetween, u"Paste %1 blocks between %2 of block %3 and %4 of block %5"},
    {kIdsPasteAtEndText, u"Paste %1 blocks at the end"},
    {kIdsPasteAt, u"Paste %1 blocks at %2 of block %3"},
    {kIdsFilePath, u"File path: %1"},
    {kIdsImportPath, u"Import file path: %1"},
    {kIdsCannotAppendAll, u"The Whole File Cannot Be Appended"},
    {kIdsAppendLimit, u"No more data can be added to this file: the maximum number of internal blocks has been reached."},
    {kIdsUnitUnavailable, u"Sampling cannot start because the recording unit is not available."},
    {kIdsCannotPasteAll, u"Cannot Paste All Blocks"},
    {kIdsNoMoreBlocks, u"No more data can be added to this file: the maximum number of internal blocks has been reached."},
    {kIdsCannotDelete, u"Cannot Delete Data"},
    {kIdsDeleteSplits,
     u"The maximum number of internal blocks has been reached. Deleting data increases the number of internal "
     u"blocks needed, because blocks are split. Delete whole blocks instead."},
};

} // namespace Kymar
