// Reading a file that a user or another program may have put in the place of one of the program's
// own (a stored preview, the settings, a colour profile): a FIFO there would hold an open for ever,
// a link to a device would feed a reader without end, a huge file would take all the memory.
//
// Such a file is opened without waiting, must be a regular file (a link to one counts) of at most a
// given size, checked on the opened descriptor so that nothing can be put in its place between the
// check and the read, and is never read past the size it had then. Anything else counts as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumenfield {

namespace platform {

class RegularFile {
public:
    // `path` opened for reading when it is a regular file of at most `maxBytes`. None otherwise,
    // with errno: ENOENT when nothing stands there (a link that points nowhere included), EISDIR
    // for a folder, EINVAL for anything else that is no regular file (FIFO, device, socket), EFBIG
    // for a larger file, or the open's own reason.
    static std::optional<RegularFile> open(const std::filesystem::path& path, std::int64_t maxBytes);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // The size when it was opened: every read ends there.
    std::int64_t size() const { return size_; }
    // Up to `length` bytes from `offset`: how many were read (0 at size()), or -1 with errno.
    std::int64_t readAt(void* buffer, std::int64_t length, std::int64_t offset) const;
    // The whole file, size() bytes; none (errno set) when a read fails or the file has become
    // shorter meanwhile.
    std::optional<std::string> readAll() const;

private:
    RegularFile(int descriptor, std::int64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::int64_t size_ = 0;
};

} // namespace platform

} // namespace lumenfield
