// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "engine/common/UserPrompt.h"
#include "engine/editing/Engine.h"

namespace testsupport {

// The prompt of a TestEngine: a base, so that it is built before the engine that
// keeps it and destroyed after it.
struct FixedPromptHolder {
    explicit FixedPromptHolder(bool answer) : prompt(answer) {}
    FixedPrompt prompt;
};

// The engine as the program puts it together, with a prompt that answers every
// question the same way and remembers what it was asked: e.prompt, e.registry,
// e.documents, e.saver, e.services, e.processor, e.clipboard.
struct TestEngine : FixedPromptHolder, Engine {
    explicit TestEngine(bool answer = true, PreDecoding preDecoding = PreDecoding::kOn)
        : FixedPromptHolder(answer), Engine(prompt, preDecoding) {}
};

}  // namespace testsupport
