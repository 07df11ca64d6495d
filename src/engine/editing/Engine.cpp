// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/editing/Engine.h"

// Connects the engine's parts and passes the pre-decoding choice to the registry before any file
// is opened.
Engine::Engine(IUserPrompt& prompt, PreDecoding preDecoding)
    : saver(documents, registry, prompt), services(documents, registry, saver, prompt), processor(saver, registry) {
    registry.SetPreDecoding(preDecoding == PreDecoding::kOn);
}
