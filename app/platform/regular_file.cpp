#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfield {

namespace platform {

namespace {

// The errno of a file that is there but is no regular file.
int notRegular(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

} // namespace

std::optional<RegularFile> RegularFile::open(const std::filesystem::path& path, std::int64_t maxBytes)
{
    // A look first, so that a device in the file's place is not even opened (opening some has
    // effects of its own); the descriptor's own status below is what counts.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        errno = notRegular(status.st_mode);
        return std::nullopt;
    }
    // Without waiting: a FIFO put here meanwhile opens at once, and is refused by its status.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    int reason = 0;
    if (::fstat(descriptor, &status) != 0)
        reason = errno;
    else if (!S_ISREG(status.st_mode))
        reason = notRegular(status.st_mode);
    else if (status.st_size > maxBytes)
        reason = EFBIG;
    if (reason != 0) {
        ::close(descriptor);
        errno = reason;
        return std::nullopt;
    }
    return RegularFile(descriptor, status.st_size);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_)
{}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::int64_t RegularFile::readAt(void* buffer, std::int64_t length, std::int64_t offset) const
{
    if (length < 0 || offset < 0) {
        errno = EINVAL;
        return -1;
    }
    if (offset >= size_) return 0;
    const std::int64_t wanted = std::min(length, size_ - offset);
    std::int64_t done = 0;
    while (done < wanted) {
        const ssize_t got =
            ::pread(descriptor_, static_cast<char*>(buffer) + done, size_t(wanted - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break; // the file has become shorter
        done += got;
    }
    return done;
}

std::optional<std::string> RegularFile::readAll() const
{
    std::string bytes(size_t(size_), '\0');
    const std::int64_t got = readAt(bytes.data(), size_, 0);
    if (got < 0) return std::nullopt;
    if (got != size_) {
        errno = EIO;
        return std::nullopt;
    }
    return bytes;
}

} // namespace platform

} // namespace lumenfield
