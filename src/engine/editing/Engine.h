// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "document/DocumentList.h"
#include "engine/editing/ClipboardFile.h"
#include "engine/editing/DocumentSaver.h"
#include "engine/editing/DocumentServices.h"
#include "engine/editing/FragmentProcessor.h"
#include "engine/formats/SourceRegistry.h"

class IUserPrompt;

// The editing engine put together: the sources, the documents over them and
// what saves, processes and copies them. The application, corvella-cli, the
// tests and the benchmarks each make one in one line and use its parts.
//
// The members are built in the order declared and destroyed in reverse. Each
// keeps references to those above it. Sources close with their last holder
// (the documents, their histories, the clipboard), which deletes the temporary
// ones (pasted and processed fragments); the registry goes last. The prompt,
// where questions and failure texts go, must outlive the engine. GUI thread only.
struct Engine {
    // Whether opening a file also decodes its waveform for drawing; corvella-cli
    // needs the frame index only, and the decode is most of an open's time.
    enum class PreDecoding { kOn, kOff };

    explicit Engine(IUserPrompt& prompt, PreDecoding preDecoding = PreDecoding::kOn);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    SourceRegistry registry;
    DocumentList documents;
    DocumentSaver saver;
    DocumentServices services;
    FragmentProcessor processor;
    ClipboardFile clipboard;
};
