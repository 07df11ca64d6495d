#include "engine/common/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CreateTempFile(const std::string& prefix, const std::string& folder) {
    std::string base = folder.empty() ? TempFolder() : folder;
    if (base.back() != '/') base += '/';
    std::vector<char> name(base.begin(), base.end());
    name.insert(name.end(), prefix.begin(), prefix.end());
    for (int i = 0; i < 6; ++i) name.push_back('X');
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::string();
    ::close(fd);
    return std::string(name.data());
}

std::string TempFileGuard::Keep() {
    std::string kept = std::move(path_);
    path_.clear();
    return kept;
}

void TempFileGuard::Remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::string ResolveTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    return path;
}

namespace {
bool SyncFd(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

bool ReplaceWithTemp(const std::string& temp, const std::string& target) {
    const std::string real = ResolveTarget(target);
    if (!SyncFd(temp, 0)) return false;
    struct stat st;
    if (::stat(real.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
    if (::rename(temp.c_str(), real.c_str()) != 0) return false;
    SyncFd(FolderOf(real), O_DIRECTORY);  // the rename itself on disk; the data already is
    return true;
}
