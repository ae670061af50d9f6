// Loaded into kestro-erase with LD_PRELOAD by a test: once the program has
// created a temporary ".part" file, open() tells the test (by making the file
// named in KESTRO_TEST_PART_OPENED) and then holds the writer for seconds, so
// that a signal can arrive at that moment every time.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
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

int slowOpen(const char* symbol, const char* path, int flags, mode_t mode)
{
    static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol));
    const int fd = real(path, flags, mode);
    if (fd >= 0 && isTemporary(path, flags)) {
        if (const char* marker = std::getenv("KESTRO_TEST_PART_OPENED"))
            ::close(real(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const timespec pause { 5, 0 };
        ::nanosleep(&pause, nullptr);
    }
    return fd;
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
