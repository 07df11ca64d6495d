#include "engine/common/OutputFile.h"

#include <unistd.h>

bool OutputFile::Open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    path_ = path;
    failed_ = (file_ == nullptr);
    if (file_) std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
    return !failed_;
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (!file_) { failed_ = true; return false; }
    if (size == 0) return !failed_;
    if (std::fwrite(data, 1, size, file_.get()) != size) failed_ = true;
    return !failed_;
}

bool OutputFile::Seek(int64_t position) {
    if (!file_ || fseeko(file_.get(), static_cast<off_t>(position), SEEK_SET) != 0) failed_ = true;
    return !failed_;
}

int64_t OutputFile::Tell() const {
    return file_ ? static_cast<int64_t>(ftello(file_.get())) : -1;
}

bool OutputFile::Sync() {
    if (!file_) { failed_ = true; return false; }
    if (std::fflush(file_.get()) != 0 || fsync(fileno(file_.get())) != 0) failed_ = true;
    return !failed_;
}

bool OutputFile::Close() {
    if (!file_) return !failed_;
    if (std::fflush(file_.get()) != 0) failed_ = true;
    if (std::fclose(file_.release()) != 0) failed_ = true;
    return !failed_;
}
