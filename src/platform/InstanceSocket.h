// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>

// Where the single-instance service listens: a Unix socket named after the service
// in $XDG_RUNTIME_DIR when that is a private folder of ours, else in a private
// folder "corvella-<uid>" of the system's temporary folder. Empty when no safe place exists (the program then runs
// without the single-instance service).
std::string InstanceSocketPath(const std::string& service);

// True when something accepts connections on the socket at path.
bool InstanceSocketAnswers(const std::string& path);

// Removes the socket at path when nothing listens on it any more (left by an
// instance that crashed). Anything that is not a socket is left alone.
void RemoveStaleInstanceSocket(const std::string& path);
