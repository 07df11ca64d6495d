// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

class IFormatController;

// A source as its users hold it (segments, undo steps, the clipboard, the
// player's copy of a list): shared. The last holder's release closes the
// source and deletes its file when it is temporary (SourceRegistry).
using SourcePtr = std::shared_ptr<IFormatController>;
