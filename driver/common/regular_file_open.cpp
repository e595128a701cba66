#include "regular_file_open.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int not_regular(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

} // namespace

int open_regular_file(const char* path, uint64_t max_bytes, uint64_t* size)
{
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // A look first, so that a device in the file's place is not even opened (opening some has
    // effects of its own); the descriptor's own status below is what counts.
    struct stat st {};
    if (::stat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = not_regular(st.st_mode);
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int reason = 0;
    if (::fstat(fd, &st) != 0)
        reason = errno;
    else if (!S_ISREG(st.st_mode))
        reason = not_regular(st.st_mode);
    else if (static_cast<uint64_t>(st.st_size) > max_bytes)
        reason = EFBIG;
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        reason = errno;
    if (reason != 0) {
        ::close(fd);
        errno = reason;
        return -1;
    }
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

FILE* fopen_regular_file(const char* path, uint64_t max_bytes, uint64_t* size)
{
    const int fd = open_regular_file(path, max_bytes, size);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return f;
}
