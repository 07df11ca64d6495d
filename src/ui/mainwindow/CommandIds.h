// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Window and command ids of the main window. One id serves the menu item, the tool
// bar button, the shortcut key and the enabling rule of a command.
namespace cmd {
enum : int {
    kOpen = 0,
    kZoomIn = 1,
    kZoomOut = 2,
    kPlay = 19,
    kSplit = 34,
    kJoin = 35,
    kDelete = 37,
    kSave = 61,
    kExit = 113,
    kClose = 114,
    kCloseAll = 115,
    kSaveAs = 116,
    kPreferences = 153,
    kHelp = 170,
    kAbout = 171,
    kSupport = 173,
    kUndo = 220,
    kRedo = 221,
    kCopy = 222,
    kPaste = 223,
    kTrim = 224,
    kRecord = 225,
    kNormalize = 226,
    kFadeIn = 227,
    kFadeOut = 228,
    kCut = 235,
    kFindSilences = 181,
    kLoadCueSheet = 182,
    kSaveCueSheet = 183,
    kLoudness = 239,
    // The cursor keys, which have no enabling rule.
    kCursorLeft = 40,
    kCursorRight = 41,
    kCursorLeftExtend = 42,
    kCursorRightExtend = 43,
};
}  // namespace cmd

// Ids of the main window's children and timers.
namespace wid {
enum : int {
    kView = 3,
    kFileList = 4,
    kSplitPanel = 5,
    kSplitter = 6,
    kFormatBox = 10,
    kTagBox = 11,
    kVolume = 23,
    kOverview = 24,
    kPositionTimer = 31,
    kSplitBySize = 51,
    kSplitByTime = 52,
    kSplitByCount = 53,
    kHotKey = 215,
    kRecordingTimer = 219,
};
}  // namespace wid
