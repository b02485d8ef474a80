// Where the binaries built beside the tests are. Only the end-to-end tests
// link this file: a unit test that ran one would not link.
#include "e2e.h"

RunResult runLogged(const TempDir &dir, const std::vector<std::string> &args,
                    std::map<std::string, std::string> env)
{
    env["RENDER_PCLOG"] = (dir.path() / "pc.log").string();
    return runProgram(renderBinary(), args, dir.path(), env);
}

std::string renderBinary()
{
    return RENDER_BINARY;
}

std::string toolBinary(const std::string &name)
{
    return std::string(TOOLS_DIR) + "/" + name;
}

std::string exampleBinary(const std::string &name)
{
    return std::string(EXAMPLES_DIR) + "/" + name;
}
