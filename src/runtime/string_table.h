#pragma once
// Identifiers of the executable's string table and the one way to read it.
#include <string>

namespace tessel {

enum StringId : unsigned {
    SOptionConflict = 1000,
    SOptionWithProgram = 1001,
    SWatcherNotEnding = 1002,
    SWatcherCannotStart = 1003,
    SWatcherOutOfReachId = 1004,
    SWatcherOutOfReach = 1005,
    // The watcher's icon and menu, in the user's display language; a block
    // of sixteen of their own, as the platform keeps one language per block.
    SWatcherWatchingTip = 1024,
    SWatcherPausedTip = 1025,
    SMenuFixNow = 1026,
    SMenuPause = 1027,
    SMenuExit = 1028,
    SMenuFixAppearing = 1029,
    // The usage, the start at sign-in and its message, likewise.
    SUsage = 1040,
    SMenuStartWithWindows = 1041,
    SStartCommandTooLong = 1042,
    // The tooltip's line of what the watcher last did; a block of its own,
    // in the user's display language.
    STipWithOutcome = 1056,
    SMovedOne = 1057,
    SMovedMany = 1058,
    SNotMovedOne = 1059,
    SNotMovedMany = 1060,
    SMovedOneNotMoved = 1061,
    SMovedManyNotMoved = 1062,
    SInvalidMask = 65423,
    SReadError = 65436,
    SAccessViolationInModule = 65457,
    SExternalException = 65479,
    SAccessRead = 65489,
    SAccessWrite = 65490,
    SAccessExecute = 65491,
    SAccessInvalid = 65492,
    SRangeError = 65493,
    SUnderflow = 65494,
    SZeroDivide = 65495,
    SInvalidOp = 65496,
    SOverflow = 65497,
    SDivByZero = 65498,
    SIntOverflow = 65499,
    SPrivilege = 65500,
    SStackOverflow = 65501,
    SControlC = 65502,
    SAccessViolation = 65511,
    SExceptionReport = 65516,
    SExceptionCaption = 65517,
    SOutOfMemory = 65525,
};

/// The entry with this identifier, read through the platform into room for
/// `capacity` characters (the terminating zero included); empty when absent.
std::u16string LoadResString(StringId id, int capacity = 1024);

}  // namespace tessel
