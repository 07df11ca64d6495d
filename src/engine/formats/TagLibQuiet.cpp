// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/formats/TagLibQuiet.h"

#include <taglib/tdebuglistener.h>

// Swallows TagLib's debug messages: the listener is installed on construction and unregistered in
// the destructor body, before its member is freed.
class TagLibQuiet::Listener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

TagLibQuiet::TagLibQuiet() : listener_(std::make_unique<Listener>()) { TagLib::setDebugListener(listener_.get()); }

TagLibQuiet::~TagLibQuiet() { TagLib::setDebugListener(nullptr); }
