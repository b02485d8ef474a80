// Files the program writes beside their place and then puts in it, so that
// a complete file stands in the place at every moment: the new one is made
// under a name of its own to the run, synced, and renamed in; the file
// replaced is kept as NAME.bak when it differs (a link, or a copy where the
// file system has no links). A failure is said once on standard error with
// its reason, the old file left as it was. Also the numbered copies a run
// keeps of what it wrote (walks/walk_NNNN.fil).
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pc.h"

namespace {

// Compared and copied through a buffer of this size: any file fits in memory.
const size_t CHUNK = 1 << 20;

std::atomic<unsigned> tempCount{0};

std::string backupName(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? name.substr(0, dot) : name) + ".bak";
}

std::string directoryOf(const std::string &name)
{
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

std::string baseOf(const std::string &name)
{
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A name beside name that no other run can have: the process number and a
// count. Made only where nothing is yet, so that a file left by an earlier
// run of the same number is passed over.
std::string uniqueName(const std::string &name)
{
    return name + "." + std::to_string(getpid()) + "." + std::to_string(++tempCount) + ".tmp";
}

int createUnique(const std::string &name, std::string *temp)
{
    for (;;) {
        *temp = uniqueName(name);
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

bool readFully(int fd, char *buf, size_t size, size_t *got)
{
    *got = 0;
    while (*got < size) {
        ssize_t n = read(fd, buf + *got, size - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

bool writeFully(int fd, const char *buf, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, buf, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        buf += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A file system that cannot sync (some FUSE ones) is no failure of ours.
bool syncFd(int fd)
{
    return fsync(fd) == 0 || errno == EINVAL || errno == ENOSYS || errno == EROFS;
}

bool syncFile(const std::string &name)
{
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = syncFd(fd);
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// So that the renames are on the disk too; nothing depends on it.
void syncDirectory(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Compares two files chunk by chunk. False when either cannot be read.
bool sameContent(const std::string &a, const std::string &b, bool *same)
{
    int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = fa >= 0 ? open(b.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    bool ok = fb >= 0;
    struct stat sa, sb;
    if (ok)
        ok = fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0;
    *same = ok && sa.st_size == sb.st_size;
    if (*same) {
        std::string bufA(CHUNK, '\0'), bufB(CHUNK, '\0');
        size_t gotA = 0, gotB = 0;
        do {
            ok = readFully(fa, bufA.data(), CHUNK, &gotA) && readFully(fb, bufB.data(), CHUNK, &gotB);
            *same = ok && gotA == gotB && memcmp(bufA.data(), bufB.data(), gotA) == 0;
        } while (*same && gotA == CHUNK);
    }
    int saved = errno;
    if (fa >= 0)
        close(fa);
    if (fb >= 0)
        close(fb);
    errno = saved;
    return ok;
}

// Copies from into a new file to, synced; to is removed again on failure.
bool copyInto(const std::string &from, int toFd, const std::string &to)
{
    int fromFd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fromFd >= 0;
    std::string buf(CHUNK, '\0');
    size_t got = CHUNK;
    while (ok && got == CHUNK) {
        ok = readFully(fromFd, buf.data(), CHUNK, &got) && writeFully(toFd, buf.data(), got);
    }
    ok = ok && syncFd(toFd);
    int saved = errno;
    if (fromFd >= 0)
        close(fromFd);
    ok = close(toFd) == 0 && ok;
    if (!ok) {
        unlink(to.c_str());
        errno = saved;
    }
    return ok;
}

// No link to be had here: the file system has none (FAT), or forbids them.
bool noLinks(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK ||
           error == ENOSYS;
}

// The old file under its backup name, still in place too: a link where the
// file system has them, so that no data has to fit on the disk twice, and
// a copy where it has none. The backup's new content comes in under a name
// of its own, so that the old backup stands until the new one is whole.
bool keepOld(const std::string &name, const std::string &bak)
{
    std::string temp;
    bool ok = false;
    for (;;) {
        temp = uniqueName(bak);
        ok = link(name.c_str(), temp.c_str()) == 0;
        if (ok || errno != EEXIST)
            break;
    }
    if (!ok && noLinks(errno)) {
        int fd = createUnique(bak, &temp);
        ok = fd >= 0 && copyInto(name, fd, temp);
    }
    ok = ok && rename(temp.c_str(), bak.c_str()) == 0;
    // A rename between two links of one file (another run kept the same
    // old file just now) does nothing and leaves temp: it goes either way.
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return ok;
}

// Why name's place cannot take a file, or "" when it can: nothing there,
// or a file (through a link too), which *exists tells.
std::string placeRefused(const std::string &name, bool *exists)
{
    struct stat st;
    *exists = false;
    if (lstat(name.c_str(), &st) != 0)
        return errno == ENOENT ? "" : strerror(errno);
    if (S_ISLNK(st.st_mode) && stat(name.c_str(), &st) != 0)
        return "it is a link to nothing there";
    if (S_ISDIR(st.st_mode))
        return strerror(EISDIR);
    if (!S_ISREG(st.st_mode))
        return "it is not a plain file";
    *exists = true;
    return "";
}

// Puts temp in name's place; "" or why not.
std::string replace(const std::string &temp, const std::string &name)
{
    if (!syncFile(temp))
        return strerror(errno);
    bool exists = false;
    std::string refused = placeRefused(name, &exists);
    if (!refused.empty())
        return refused;
    bool same = false;
    // One that cannot be read counts as different and is kept: it may be a walk.
    if (exists)
        sameContent(name, temp, &same);
    if (exists && !same && !keepOld(name, backupName(name)))
        return std::string("the file it replaces cannot be kept as a backup: ") + strerror(errno);
    if (rename(temp.c_str(), name.c_str()) != 0)
        return strerror(errno);
    syncDirectory(directoryOf(name));
    return "";
}

// The digits before first's extension: where the count stands and how wide.
bool splitCounted(const std::string &first, std::string *stem, std::string *extension, size_t *width,
                  long *start)
{
    size_t slash = first.find_last_of('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = first.find_last_of('.');
    size_t end = dot != std::string::npos && dot > base ? dot : first.size();
    size_t digits = end;
    while (digits > base && first[digits - 1] >= '0' && first[digits - 1] <= '9')
        digits--;
    if (digits == end)
        return false;
    *stem = first.substr(0, digits);
    *extension = first.substr(end);
    *width = end - digits;
    *start = strtol(first.substr(digits, end - digits).c_str(), nullptr, 10);
    return true;
}

// One past the highest count of stem..extension in its directory, at least start.
long nextCount(const std::string &stem, const std::string &extension, long start)
{
    std::string dir = directoryOf(stem);
    std::string prefix = baseOf(stem);
    long next = start;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return next;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= prefix.size() + extension.size() || n.compare(0, prefix.size(), prefix) != 0 ||
            n.compare(n.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - extension.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        long count = strtol(digits.c_str(), nullptr, 10);
        if (count >= next)
            next = count + 1;
    }
    closedir(d);
    return next;
}

} // namespace

FILE *pc_create_beside(const char *name, char *temp, size_t size)
{
    temp[0] = '\0';
    std::string made;
    int fd = createUnique(name, &made);
    if (fd < 0)
        return nullptr;
    close(fd);
    if (made.size() >= size) {
        unlink(made.c_str());
        errno = ENAMETOOLONG;
        return nullptr;
    }
    snprintf(temp, size, "%s", made.c_str());
    FILE *fp = dos_fopen(temp, "w");
    if (!fp) {
        int saved = errno;
        unlink(temp);
        temp[0] = '\0';
        errno = saved;
    }
    return fp;
}

int pc_replace_file(const char *temp, const char *name, int written)
{
    std::string why;
    if (!written)
        why = errno ? strerror(errno) : "the write failed";
    else
        why = replace(temp, name);
    if (why.empty())
        return 1;
    if (temp[0])
        unlink(temp);
    pc_notice("cannot write %s: %s", name, why.c_str());
    return 0;
}

int pc_keep_numbered(const char *file, const char *first, char *kept, size_t size)
{
    kept[0] = '\0';
    std::string stem, extension;
    size_t width = 0;
    long count = 0;
    if (!splitCounted(first, &stem, &extension, &width, &count))
        return 0;
    std::string dir = directoryOf(stem);
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        pc_notice("cannot keep a copy in %s/: %s", dir.c_str(), strerror(errno));
        return 0;
    }
    for (count = nextCount(stem, extension, count);; count++) {
        char digits[32];
        snprintf(digits, sizeof digits, "%0*ld", static_cast<int>(width), count);
        std::string name = stem + digits + extension;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || !copyInto(file, fd, name)) {
            pc_notice("cannot keep a copy as %s: %s", name.c_str(), strerror(errno));
            return 0;
        }
        snprintf(kept, size, "%s", name.c_str());
        return 1;
    }
}
