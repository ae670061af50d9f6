// Loaded into kestro-erase with LD_PRELOAD by a test, to hold a writer for
// seconds at one moment, so that a signal (or a file the test makes) comes at
// that moment every time. With KESTRO_TEST_PART_OPENED, once the program has
// created a temporary ".part" file: open() makes the file so named and holds.
// Either holds once a run.
// With KESTRO_TEST_MOVED, once a finished file is moved into place: the rename
// makes the file so named, holding the process's id, and holds.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using Open = int (*)(const char*, int, ...);

bool isTemporary(const char* path, int flags)
{
    const size_t length = std::strlen(path);
    return (flags & O_CREAT) && length > 5 && std::strcmp(path + length - 5, ".part") == 0;
}

// The first time only, so that the rest of the run goes at its pace.
std::atomic<bool> held { false };

void hold()
{
    if (held.exchange(true))
        return;
    const timespec pause { 5, 0 };
    ::nanosleep(&pause, nullptr);
}

int slowOpen(const char* symbol, const char* path, int flags, mode_t mode)
{
    static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
    const int fd = real(path, flags, mode);
    const char* marker = std::getenv("KESTRO_TEST_PART_OPENED");
    if (fd >= 0 && marker && isTemporary(path, flags) && !held.load()) {
        ::close(real(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        hold();
    }
    return fd;
}

// Tells the test that a finished file is in place, then holds.
void moved(int result, const char* from)
{
    const char* marker = std::getenv("KESTRO_TEST_MOVED");
    const size_t length = std::strlen(from);
    if (result != 0 || !marker || held.load() || length < 5 || std::strcmp(from + length - 5, ".part") != 0)
        return;
    // Written under another name first, so the test never reads half of it.
    char temporary[4096];
    std::snprintf(temporary, sizeof temporary, "%s.new", marker);
    if (std::FILE* file = std::fopen(temporary, "we")) {
        std::fprintf(file, "%d", int(::getpid()));
        std::fclose(file);
        ::rename(temporary, marker);
    }
    hold();
}

mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return slowOpen("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return slowOpen("open64", path, flags, mode);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    const int number = errno;
    moved(result, from);
    errno = number;
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    const int number = errno;
    moved(result, from);
    errno = number;
    return result;
}
