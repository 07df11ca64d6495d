// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

#include "ui/mainwindow/WindowContext.h"

class MainWindow;

// The commands that change the document on show (undo and redo, cut, copy, paste,
// delete, trim, fades, normalize), those that move about in it (zoom, cursor keys)
// and the measurement of its loudness.
class EditCommands {
public:
    EditCommands(const WindowContext& context, MainWindow& window);

    void Undo(bool redo);
    void Delete();
    bool Copy();
    void Cut();
    void Paste();
    void Trim();
    void Fade(bool out);
    void Normalize();
    // Measures the loudness of the selection (or the document) and shows it.
    void MeasureLoudness();
    // About the view's centre, or about column anchorX when it is 0 or more.
    void Zoom(bool in, int anchorX = -1);
    void MoveCursor(bool right, bool extend);

private:
    void RefreshAfterEdit(bool setCursor, int64_t cursor, bool setSelection, int64_t selStart, int64_t selLength,
                          bool follow);

    WindowContext context_;
    MainWindow& window_;
};
