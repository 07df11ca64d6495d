// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line of the command line: only on a terminal, only for long
// work, rewritten in place and gone at the end.
#include "engine/common/TerminalProgress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

// Both ends of a pseudo-terminal: what the program writes to the slave is read from the master.
struct Pty {
    Pty() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
        if (master >= 0) ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    int master = -1;
    int slave = -1;
};

// Everything written to the other end so far (fd is non-blocking).
std::string Drain(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

}  // namespace

TEST(TerminalProgress, ShowsStagesOnATerminalAndErasesItsLine) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    {
        TerminalProgress progress(pty.slave, "cli: join", milliseconds(0));
        progress.SetValue(0, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: 0%");
        progress.SetValue(45, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: 45%");
        progress.SetValue(45, false);  // the same line is not written again
        EXPECT_EQ(Drain(pty.master), "");
        EXPECT_EQ(progress.GetValue(), 45);
        progress.SetValue(100, true);  // the end of the first stage, not the next one at 0 %
        EXPECT_EQ(Drain(pty.master), "\rcli: join: 100%");
        progress.SetValue(107, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: step 2: 7%");
        progress.SetValue(200, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: step 2: 100%");

        // A question or message clears the line; the next update draws it again.
        progress.Clear();
        EXPECT_EQ(Drain(pty.master), "\r" + std::string(23, ' ') + "\r");
        progress.Clear();
        EXPECT_EQ(Drain(pty.master), "");
        progress.SetValue(250, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: step 3: 50%");

        // A shorter line covers what is left of the longer one before it.
        progress.SetValue(1000, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: step 10: 100%");
        progress.SetValue(1001, true);
        EXPECT_EQ(Drain(pty.master), "\rcli: join: step 11: 1%  ");
    }
    EXPECT_EQ(Drain(pty.master), "\r" + std::string(22, ' ') + "\r");
}

TEST(TerminalProgress, WritesNothingForShortWorkOrWhenNotOnATerminal) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
    {
        TerminalProgress shortWork(pty.slave, "cli: info", hours(1));
        for (int v = 0; v <= 300; v += 7) shortWork.SetValue(v, true);
        EXPECT_EQ(shortWork.GetValue(), 294);  // still counts for the work that reads it
    }
    EXPECT_EQ(Drain(pty.master), "");

    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    {
        TerminalProgress piped(pipeFds[1], "cli: join", milliseconds(0));
        for (int v = 0; v <= 300; v += 7) piped.SetValue(v, true);
        piped.Clear();
    }
    EXPECT_EQ(Drain(pipeFds[0]), "");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
