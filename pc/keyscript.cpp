// Scripted keys (RENDER_KEYS): scan codes fed to the keyboard after a given
// frame, frame 0 being the mode set to 13h, as if typed at that moment.
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "devices.h"

namespace {

std::map<uint32_t, std::vector<uint8_t>> script; // codes by the frame they follow

void parse(const std::string &text)
{
    script.clear();
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        uint32_t frame = static_cast<uint32_t>(strtoul(item.substr(0, colon).c_str(), nullptr, 10));
        std::istringstream codes(item.substr(colon + 1));
        std::string code;
        while (std::getline(codes, code, ','))
            if (!code.empty())
                script[frame].push_back(static_cast<uint8_t>(strtoul(code.c_str(), nullptr, 16)));
    }
}

} // namespace

void keyscript_reset()
{
    parse(machine_config().keyScript);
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
