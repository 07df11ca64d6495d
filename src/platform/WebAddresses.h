// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web pages Corvella opens, kept in one place.
struct WebAddresses {
    // Opened once, at the first start.
    static constexpr const char* kThankYou = "https://corvella.org/thank-you";
    // Help, Support...
    static constexpr const char* kSupport = "https://corvella.org/support";
};
