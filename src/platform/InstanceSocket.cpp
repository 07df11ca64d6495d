// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InstanceSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <wx/filename.h>

#include "engine/common/FileIo.h"

namespace {

// Picks the path of the single-instance socket and tells a socket in use from one left behind.
// InstanceSocketPath tries the runtime folder first, then a per-user temporary folder, and passes
// on a path only when the folder is private and the path fits a socket address.
// RemoveStaleInstanceSocket relies on InstanceSocketAnswers, which tries to connect, before it
// unlinks anything.
bool FitsSocketAddress(const std::string& path) {
    return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path);
}

// A folder that only this user can reach: owned by us, no access for others.
bool IsPrivateFolder(const std::string& folder) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link fails S_ISDIR even when it leads to a
    // folder of ours. The mask 077 wants all group and other bits clear: 0700 passes, 0750 does
    // not.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string InstanceSocketPath(const std::string& service) {
    const std::string name = "corvella-" + service;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
        std::string path = std::string(runtime) + "/" + name;
        if (FitsSocketAddress(path)) return path;
    }
    std::string folder = wxFileName::GetTempDir().ToStdString(wxConvUTF8) + "/corvella-" + std::to_string(::getuid());
    // An existing folder is accepted here, as an earlier run may have made it; mkdir then says
    // nothing about its owner or mode, hence the check that follows.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    if (!IsPrivateFolder(folder)) return std::string();
    std::string path = folder + "/" + name;
    return FitsSocketAddress(path) ? path : std::string();
}

bool InstanceSocketAnswers(const std::string& path) {
    if (!FitsSocketAddress(path)) return false;
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The length check above leaves room for the terminating null: with the 108 bytes of Linux, a
    // path of 107 characters just fits.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Without a listener the connect is refused at once; a listener whose queue is
    // full answers with EAGAIN instead of making us wait.
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

void RemoveStaleInstanceSocket(const std::string& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    if (!InstanceSocketAnswers(path)) ::unlink(path.c_str());
}
