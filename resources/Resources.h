// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstddef>

// PNG data compiled into the program (resources/skin/NAME.png).
struct ResourceBlob {
    const unsigned char* data;
    std::size_t size;
    explicit operator bool() const { return data != nullptr; }
};

// Looks up an embedded image by its file name without extension; empty when absent.
ResourceBlob FindResource(const char* name);
