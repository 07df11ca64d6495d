#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Progress.h"
#include "engine/formats/FormatController.h"

// The application's open sources: one controller per path, shared by every
// document that uses the file. Used on the GUI thread only.
class SourceRegistry {
public:
    SourceRegistry() = default;
    SourceRegistry(const SourceRegistry&) = delete;
    SourceRegistry& operator=(const SourceRegistry&) = delete;
    ~SourceRegistry();

    // The controller whose path equals path exactly (letter case counts), or
    // null; the newest one when a file was reopened by OpenNew.
    IFormatController* Find(const std::string& path) const;
    // The registry's controller for path, or a new one opened on it; null when
    // the kind is unknown or the controller cannot open the file.
    IFormatController* Open(const std::string& path, IProgress* progress);
    // A new controller opened on path even when the registry has one for it
    // (the file was replaced by a save: the old controller still reads the old
    // content until it is released). Null when the file cannot be opened.
    IFormatController* OpenNew(const std::string& path, IProgress* progress);
    // A new, unopened controller of kind (0 WAVE, 1 MPEG), added to the list; else null.
    IFormatController* Create(FormatKind kind);
    // Removes, destroys and, when it was marked temporary, deletes the controller's file.
    void Release(IFormatController* controller);

    std::size_t Count() const { return controllers_.size(); }

    // Whether Open and OpenNew pre-decode an MPEG file's waveform: the editor
    // shows it at once; the command line's editing never shows it. On at first.
    void SetPreDecoding(bool on) { preDecoding_ = on; }

    // 0 WAVE, 1 MPEG or 2 from the file's first bytes, else from its extension.
    static FormatKind DetectKind(const std::string& path);
    // mp3 gives 1; wav or wave 0; anything else 2 (the extension is lower-cased first).
    static FormatKind KindFromExtension(const std::string& path);

private:
    static std::unique_ptr<IFormatController> MakeController(FormatKind kind);
    std::vector<std::unique_ptr<IFormatController>> controllers_;
    bool preDecoding_ = true;
};
