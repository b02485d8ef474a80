// Files the program writes beside their place and then puts in it: the file
// replaced is kept as NAME.bak when it differs, and a failure is said once
// on standard error with its reason, the old file left as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "pc.h"

namespace {

// False when the file cannot be read, as when it does not exist.
bool readAll(const std::string &name, std::string *bytes)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string backupName(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? name.substr(0, dot) : name) + ".bak";
}

// The old file under its backup name, still in place too: a link where the
// file system has them, so that no data has to fit on the disk twice.
bool keepOld(const std::string &name, const std::string &temp)
{
    std::string old, fresh;
    if (!readAll(name, &old) || (readAll(temp, &fresh) && fresh == old))
        return true;
    std::string bak = backupName(name);
    if (unlink(bak.c_str()) != 0 && errno != ENOENT)
        return false;
    return link(name.c_str(), bak.c_str()) == 0 || rename(name.c_str(), bak.c_str()) == 0;
}

} // namespace

int pc_replace_file(const char *temp, const char *name, int written)
{
    std::string why;
    if (!written)
        why = errno ? strerror(errno) : "the write failed";
    else if (!keepOld(name, temp))
        why = std::string("the file it replaces cannot be kept as a backup: ") + strerror(errno);
    else if (rename(temp, name) != 0)
        why = strerror(errno);
    if (why.empty())
        return 1;
    remove(temp);
    fprintf(stderr, "render: cannot write %s: %s\n", name, why.c_str());
    return 0;
}
