// Scripted keys (RENDER_KEYS): scan codes fed to the keyboard after a given
// frame, frame 0 being the mode set to 13h, as if typed at that moment.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/keyscript.h"
#include "core/machine_core.h"
#include "machine.h"
#include "pc.h"

namespace {

using Script = std::map<uint32_t, std::vector<uint8_t>>; // codes by the frame they follow
Script script;

bool parseNumber(const std::string &text, int base, unsigned long high, unsigned long *value)
{
    if (text.empty() || !isxdigit(static_cast<unsigned char>(text[0])))
        return false;
    char *end = nullptr;
    errno = 0;
    *value = strtoul(text.c_str(), &end, base);
    return *end == '\0' && errno == 0 && *value <= high;
}

// Items "frame:code,code..." apart by blanks; false at the first that is not.
bool parse(const std::string &text, Script *into)
{
    into->clear();
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        unsigned long frame = 0;
        if (colon == std::string::npos || !parseNumber(item.substr(0, colon), 10, UINT32_MAX, &frame))
            return false;
        std::istringstream codes(item.substr(colon + 1));
        std::string code;
        bool any = false;
        while (std::getline(codes, code, ',')) {
            unsigned long byte = 0;
            if (!parseNumber(code, 16, 0xFF, &byte))
                return false;
            (*into)[static_cast<uint32_t>(frame)].push_back(static_cast<uint8_t>(byte));
            any = true;
        }
        if (!any)
            return false;
    }
    return true;
}

} // namespace

void keyscript_reset()
{
    if (!parse(machine_config().keyScript, &script))
        script.clear();
}

bool keyscript_valid(const std::string &text)
{
    Script scratch;
    return parse(text, &scratch);
}

void keyscript_after_frame(uint32_t frame)
{
    auto it = script.find(frame);
    if (it == script.end())
        return;
    for (uint8_t code : it->second)
        pc_key_send(code);
    pc_keys_settle();
}
