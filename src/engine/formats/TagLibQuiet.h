// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

// TagLib built with its debug output prints what it finds odd in a tag (a
// missing byte-order mark, a frame too short) on stderr. Those lines mean
// nothing to a user: a damaged tag is read as far as it goes either way, and
// the program reports what matters itself. Each program holds one of these for
// its whole run (TagLib has one listener per process); it keeps TagLib's text
// away from the terminal and gives TagLib's own listener back when it ends.
class TagLibQuiet {
public:
    TagLibQuiet();
    ~TagLibQuiet();
    TagLibQuiet(const TagLibQuiet&) = delete;
    TagLibQuiet& operator=(const TagLibQuiet&) = delete;

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};
