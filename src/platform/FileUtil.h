// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <sys/types.h>
#include <cstddef>
#include <string>

// Replaces path with bytes through a temporary file in the same folder, synced and
// renamed over the target, so that a crash or a full disk leaves either the old or
// the new file, never a half-written one. The temporary file is removed on failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);

// Creates folder and its missing parents with mode; true when it exists afterwards.
bool MakeFolders(const std::string& folder, mode_t mode);

// Reads a regular file of at most maxSize bytes into bytes; false when it is missing,
// not a regular file (a folder, a pipe), unreadable or larger than maxSize.
bool ReadSmallFile(const std::string& path, std::size_t maxSize, std::string& bytes);
