// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <string>
#include <vector>

// Opens url in the user's web browser without waiting for it: the first usable
// command of $BROWSER (a ':'-separated list; "%s" stands for the address, else it is
// appended), else xdg-open. Nothing is started when neither is available; the
// result then is false.
bool OpenInBrowser(const std::string& url);

// The command OpenInBrowser would run for url, or an empty list.
std::vector<std::string> BrowserCommand(const std::string& url);
